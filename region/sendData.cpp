/*
 * Builds, copies, writes and parses routed records: a 60-byte header and one owned payload chosen
 * by msgID. Writing goes down from record to audio, list and buffer, with the parent passing on
 * the size that is left; parsing takes the same path and gives null as soon as a part does not
 * fit. A caller reserves totalCount bytes before data2memory, and parsing steps and checks by
 * these same counted sizes, so the two directions must change together. Partly built objects sit
 * in unique_ptrs until complete, so an early return frees them.
 */
#include "sendData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trackFile.h"
#include "unalignedAccess.h"

namespace {

// Counted sizes beyond what the bytes themselves take (see the header).
constexpr uint64_t kBufferCounted = 16;  // + L
// An audio record with 100 sample bytes counts 60 + 48 + 20 + 16 + 100 = 244, while its samples
// end at offset 60 + 40 + 4 + 8 + 100 = 212. The difference is slack that readers also demand.
constexpr uint64_t kListCounted = 20;    // + buffers
constexpr uint64_t kAudioCounted = 48;   // + list
constexpr uint64_t kParamCounted = 784;
// The list starts this far into the audio form, which fits the field offsets below: one 8-byte
// rate and eight 4-byte fields make 40.
constexpr size_t kAsbdBytes = sizeof(AudioStreamBasicDescription);

// Stores field by field because a block in the region may start at any address. The offsets must
// match readAsbd.
void writeAsbd(unsigned char* p, const AudioStreamBasicDescription& a) {
  storeUnaligned(p + 0, a.mSampleRate);
  storeUnaligned(p + 8, a.mFormatID);
  storeUnaligned(p + 12, a.mFormatFlags);
  storeUnaligned(p + 16, a.mBytesPerPacket);
  storeUnaligned(p + 20, a.mFramesPerPacket);
  storeUnaligned(p + 24, a.mBytesPerFrame);
  storeUnaligned(p + 28, a.mChannelsPerFrame);
  storeUnaligned(p + 32, a.mBitsPerChannel);
  storeUnaligned(p + 36, a.mReserved);
}

AudioStreamBasicDescription readAsbd(const unsigned char* p) {
  AudioStreamBasicDescription a;
  a.mSampleRate = loadUnaligned<double>(p + 0);
  a.mFormatID = loadUnaligned<uint32_t>(p + 8);
  a.mFormatFlags = loadUnaligned<uint32_t>(p + 12);
  a.mBytesPerPacket = loadUnaligned<uint32_t>(p + 16);
  a.mFramesPerPacket = loadUnaligned<uint32_t>(p + 20);
  a.mBytesPerFrame = loadUnaligned<uint32_t>(p + 24);
  a.mChannelsPerFrame = loadUnaligned<uint32_t>(p + 28);
  a.mBitsPerChannel = loadUnaligned<uint32_t>(p + 32);
  a.mReserved = loadUnaligned<uint32_t>(p + 36);
  return a;
}

// The sign is tested before the cast: a size of -1 would otherwise turn into 4294967295 and pass.
bool fits(const void* dst, int size, unsigned counted) {
  return dst && size >= 0 && static_cast<unsigned>(size) >= counted;
}

}  // namespace

// ---- audioBuffer ----

audioBuffer::audioBuffer(const AudioBuffer& platform) : m_numberChannels(platform.mNumberChannels) {
  if (platform.mDataByteSize && platform.mData) {
    m_data = static_cast<unsigned char*>(std::malloc(platform.mDataByteSize));
    // If the allocation fails, the buffer stays empty with its channel count set; a caller can
    // notice this from dataCount.
    if (m_data) {
      std::memcpy(m_data, platform.mData, platform.mDataByteSize);
      m_dataCount = platform.mDataByteSize;
    }
  }
}

audioBuffer::~audioBuffer() { std::free(m_data); }

audioBuffer* audioBuffer::fromMemory(const unsigned char* src, size_t avail) {
  if (!src || avail < kBufferCounted) return nullptr;
  const uint32_t count = loadUnaligned<uint32_t>(src + 4);
  // The sum is 64-bit: a count of 0xFFFFFFFF gives 4294967311 and is refused, where 32 bits would
  // wrap to 15.
  if (kBufferCounted + count > avail) return nullptr;
  std::unique_ptr<audioBuffer> b(new (std::nothrow) audioBuffer);
  if (!b) return nullptr;
  b->m_numberChannels = loadUnaligned<uint32_t>(src);
  if (count && !b->addData(count, src + 8, true)) return nullptr;
  return b.release();
}

// Changes the count and keeps the allocation, so the cut bytes stay allocated until the block is
// replaced or freed.
bool audioBuffer::setDataCount(uint32_t n) {
  if (n > m_dataCount) return false;
  m_dataCount = n;
  return true;
}

// Puts the new bytes behind the held ones, or in front when append is false, by building a fresh
// block. On failure the old bytes and count are untouched; nothing to add counts as success.
bool audioBuffer::addData(uint32_t n, const void* src, bool append) {
  if (n == 0 || !src) return true;
  const uint64_t total = uint64_t(m_dataCount) + n;
  // Keeps m_dataCount + 16 within 32 bits, so totalCount cannot wrap.
  if (total > UINT32_MAX - kBufferCounted) return false;
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (!block) return false;
  if (append) {
    if (m_dataCount) std::memcpy(block, m_data, m_dataCount);
    std::memcpy(block + m_dataCount, src, n);
  } else {
    std::memcpy(block, src, n);
    if (m_dataCount) std::memcpy(block + n, m_data, m_dataCount);
  }
  // Freed after both copies, so src may point into this buffer's own bytes.
  std::free(m_data);
  m_data = block;
  m_dataCount = static_cast<uint32_t>(total);
  return true;
}

// A null block or a zero count both end in an empty buffer; a block passed with count 0 is freed
// here, since ownership has already moved.
void audioBuffer::adoptData(unsigned char* block, uint32_t n) {
  std::free(m_data);
  m_data = n ? block : nullptr;
  m_dataCount = block ? n : 0;
  if (!n) std::free(block);
}

// The caller must release the block with std::free; it is null when the buffer never held bytes.
unsigned char* audioBuffer::releaseData(uint32_t* n) {
  unsigned char* block = m_data;
  if (n) *n = m_dataCount;
  m_data = nullptr;
  m_dataCount = 0;
  return block;
}

bool audioBuffer::rmData(uint32_t n, bool fromFront) {
  n = std::min(n, m_dataCount);
  if (n == 0) return true;
  // The ranges can overlap, hence memmove: removing 4 of 10 bytes shifts 6 down to the start.
  // Removal from the end just lowers the count.
  if (fromFront) std::memmove(m_data, m_data + n, m_dataCount - n);
  m_dataCount -= n;
  if (m_dataCount == 0) {
    std::free(m_data);
    m_data = nullptr;
  }
  return true;
}

// Returns the number of bytes copied, which is less than n when the buffer holds fewer.
uint32_t audioBuffer::copyData(uint32_t n, void* dst) const {
  if (!dst) return 0;
  n = std::min(n, m_dataCount);
  if (n) std::memcpy(dst, m_data, n);
  return n;
}

bool audioBuffer::data2memory(void* dst, int size) const {
  // The counted size is required, not the written one: 100 bytes of data need a size of 116
  // although 108 are written.
  if (!fits(dst, size, totalCount())) return false;
  auto* p = static_cast<unsigned char*>(dst);
  storeUnaligned(p + 0, m_numberChannels);
  storeUnaligned(p + 4, m_dataCount);
  if (m_dataCount) std::memcpy(p + 8, m_data, m_dataCount);
  return true;
}

audioBuffer* audioBuffer::clone() const {
  std::unique_ptr<audioBuffer> b(new (std::nothrow) audioBuffer);
  if (!b) return nullptr;
  b->m_numberChannels = m_numberChannels;
  if (m_dataCount && !b->addData(m_dataCount, m_data, true)) return nullptr;
  return b.release();
}

// ---- audioDataList ----

audioDataList::audioDataList(const AudioBufferList& platform) {
  if (platform.mNumberBuffers == 0) return;
  std::unique_ptr<audioBuffer> b(new (std::nothrow) audioBuffer(platform.mBuffers[0]));
  // A failed allocation leaves the list empty, as an empty platform list does.
  if (b) m_buffers.push_back(std::move(b));
}

audioDataList* audioDataList::fromMemory(const unsigned char* src, size_t avail) {
  if (!src || avail < kListCounted) return nullptr;
  const int32_t n = loadUnaligned<int32_t>(src);
  // The count is signed in the byte form; a negative one is refused before the loop could take it
  // for an empty list.
  if (n < 0) return nullptr;
  std::unique_ptr<audioDataList> list(new (std::nothrow) audioDataList);
  if (!list) return nullptr;
  uint64_t counted = kListCounted;
  size_t pos = 4;
  for (int32_t i = 0; i < n; ++i) {
    // Each buffer must leave room for the list's own counted tail.
    std::unique_ptr<audioBuffer> b(
        audioBuffer::fromMemory(src + pos, avail - kListCounted - (pos - 4)));
    if (!b) return nullptr;
    // Steps by the counted size, as data2memory does: with 10 data bytes the first buffer is at 4
    // and the next at 4 + 26 = 30. An accepted buffer fits in the room left, so the subtraction
    // above cannot go below zero.
    pos += b->totalCount();
    counted += b->totalCount();
    // Later buffers are still parsed, so a bad one fails the whole list, and are then dropped.
    if (list->m_buffers.empty()) list->m_buffers.push_back(std::move(b));  // the first one only
  }
  if (counted > avail) return nullptr;
  return list.release();
}

audioBuffer* audioDataList::getAudioBuffer(int i) const {
  if (i < 0 || i >= numberBuffers()) return nullptr;
  return m_buffers[static_cast<size_t>(i)].get();
}

// On refusal the caller still owns b.
bool audioDataList::addAudioBuffer(audioBuffer* b) {
  if (!b || !m_buffers.empty()) return false;
  m_buffers.emplace_back(b);
  return true;
}

unsigned audioDataList::totalCount() const {
  unsigned total = kListCounted;
  for (const auto& b : m_buffers) total += b->totalCount();
  return total;
}

bool audioDataList::data2memory(void* dst, int size) const {
  if (!fits(dst, size, totalCount())) return false;
  auto* p = static_cast<unsigned char*>(dst);
  storeUnaligned(p, static_cast<int32_t>(m_buffers.size()));
  // Of the 20 bytes counted for the list, 4 are used by the count, so the buffers get 16 more than
  // they need.
  int pos = 4, remaining = size - 4;
  for (const auto& b : m_buffers) {
    if (!b->data2memory(p + pos, remaining)) return false;
    pos += static_cast<int>(b->totalCount());
    remaining -= static_cast<int>(b->totalCount());
  }
  return true;
}

audioDataList* audioDataList::clone() const {
  std::unique_ptr<audioDataList> list(new (std::nothrow) audioDataList);
  if (!list) return nullptr;
  for (const auto& b : m_buffers) {
    std::unique_ptr<audioBuffer> copy(b->clone());
    // One failed copy fails the whole clone, so a shortened list is not mistaken for a full one.
    if (!copy) return nullptr;
    list->m_buffers.push_back(std::move(copy));
  }
  return list.release();
}

// ---- audioData ----

audioData::audioData(const AudioStreamBasicDescription* asbd, const AudioBufferList* list) {
  if (asbd) m_asbd = *asbd;
  // A failed allocation gives a null list, the same state as a null argument.
  if (list) m_adl.reset(new (std::nothrow) audioDataList(*list));
}

audioData* audioData::fromMemory(const unsigned char* src, size_t avail) {
  if (!src || avail < kAudioCounted) return nullptr;
  std::unique_ptr<audioDataList> list(
      audioDataList::fromMemory(src + kAsbdBytes, avail - kAsbdBytes));
  // The list was checked against avail - 40, but audio counts 48. With avail 80, a list holding
  // one empty buffer counts 36 and fits in 40, yet 48 + 36 = 84 is refused here.
  if (!list || kAudioCounted + list->totalCount() > avail) return nullptr;
  std::unique_ptr<audioData> a(new (std::nothrow) audioData(nullptr, nullptr));
  if (!a) return nullptr;
  a->m_asbd = readAsbd(src);
  a->m_adl = std::move(list);
  return a.release();
}

void audioData::setADL(audioDataList* adl) {
  // Resetting to the pointer already held would delete the list and keep a dangling pointer.
  if (adl != m_adl.get()) m_adl.reset(adl);
}

unsigned audioData::totalCount() const {
  return static_cast<unsigned>(kAudioCounted) + (m_adl ? m_adl->totalCount() : 0);
}

bool audioData::data2memory(void* dst, int size) const {
  if (!fits(dst, size, totalCount())) return false;
  auto* p = static_cast<unsigned char*>(dst);
  writeAsbd(p, m_asbd);
  if (m_adl) return m_adl->data2memory(p + kAsbdBytes, size - static_cast<int>(kAsbdBytes));
  // No list: a zero buffer count keeps the byte form readable.
  storeUnaligned(p + kAsbdBytes, int32_t(0));
  return true;
}

audioData* audioData::clone() const {
  std::unique_ptr<audioData> a(new (std::nothrow) audioData(&m_asbd, nullptr));
  if (!a) return nullptr;
  if (m_adl) {
    a->m_adl.reset(m_adl->clone());
    // Tells a failed copy from a source without a list, which clones to a null list.
    if (!a->m_adl) return nullptr;
  }
  return a.release();
}

// ---- encodeParam ----

encodeParam* encodeParam::make(const char* format, const char* codec, const char* file,
                               int samplerate, int channels, float bitrate) {
  // All three lengths are checked before anything is allocated. 255 bytes leave room for the
  // closing zero that strcpy writes; 256 are refused.
  const char* texts[] = {format, codec, file};
  for (const char* t : texts)
    if (t && std::strlen(t) > kMaxTextLength) return nullptr;
  auto* p = new (std::nothrow) encodeParam;
  if (!p) return nullptr;
  // The fields start zeroed, so a null or empty text simply stays empty.
  if (format && *format) std::strcpy(p->m_format, format);
  if (codec && *codec) std::strcpy(p->m_codec, codec);
  if (file && *file) std::strcpy(p->m_file, file);
  p->m_samplerate = samplerate;
  p->m_channels = channels;
  p->m_bitrate = bitrate;
  return p;
}

encodeParam* encodeParam::fromMemory(const unsigned char* src, size_t avail) {
  // This also covers the terminator search below, which reads 768 of the 784 bytes.
  if (!src || avail < kParamCounted) return nullptr;
  // An unterminated text cannot be trusted as a path.
  for (size_t field = 0; field < 3; ++field)
    if (!std::memchr(src + field * kTextBytes, 0, kTextBytes)) return nullptr;
  auto* p = new (std::nothrow) encodeParam;
  if (!p) return nullptr;
  // Copies the full field, including whatever follows the terminator.
  std::memcpy(p->m_format, src, kTextBytes);
  std::memcpy(p->m_codec, src + 256, kTextBytes);
  std::memcpy(p->m_file, src + 512, kTextBytes);
  p->m_samplerate = loadUnaligned<int32_t>(src + 768);
  p->m_channels = loadUnaligned<int32_t>(src + 772);
  p->m_bitrate = loadUnaligned<float>(src + 776);
  return p;
}

bool encodeParam::data2memory(void* dst, int size) const {
  if (!fits(dst, size, totalCount())) return false;
  auto* p = static_cast<unsigned char*>(dst);
  std::memcpy(p, m_format, kTextBytes);
  std::memcpy(p + 256, m_codec, kTextBytes);
  std::memcpy(p + 512, m_file, kTextBytes);
  storeUnaligned(p + 768, static_cast<int32_t>(m_samplerate));
  storeUnaligned(p + 772, static_cast<int32_t>(m_channels));
  // The last field ends at 780; the remaining 4 counted bytes keep what the destination held.
  storeUnaligned(p + 776, m_bitrate);
  return true;
}

encodeParam* encodeParam::clone() const {
  auto* p = new (std::nothrow) encodeParam;
  // Plain assignment is a deep copy here because the members are arrays and numbers, with no
  // pointers.
  if (p) *p = *this;
  return p;
}

// ---- sendData ----

sendData::sendData(uint64_t pathID, uint64_t sessPID, uint64_t procID, uint64_t msgID,
                   uint64_t reserved, dataInterface* payload, uint64_t timeStamp)
    : m_pathID(pathID),
      m_sessPID(sessPID),
      m_procID(procID),
      m_msgID(msgID),
      m_reserved(reserved),
      m_timeStamp(timeStamp),
      m_payload(payload) {}

std::unique_ptr<sendData> sendData::fromMemory(const void* src, size_t avail) {
  if (!src || avail < kHeaderBytes) return nullptr;
  const auto* p = static_cast<const unsigned char*>(src);
  const uint64_t msgID = loadUnaligned<uint64_t>(p + 24);
  std::unique_ptr<dataInterface> payload;
  // For these three msgIDs an unreadable payload fails the record. With another msgID the record
  // is returned without a payload, whatever bytes follow the header.
  if (msgID == kMsgAudioData) {
    payload.reset(audioData::fromMemory(p + kHeaderBytes, avail - kHeaderBytes));
    if (!payload) return nullptr;
  } else if (msgID == kMsgEncodeParam) {
    payload.reset(encodeParam::fromMemory(p + kHeaderBytes, avail - kHeaderBytes));
    if (!payload) return nullptr;
  } else if (msgID == kMsgTrackFile) {
    payload.reset(trackFile::fromMemory(p + kHeaderBytes, avail - kHeaderBytes));
    if (!payload) return nullptr;
  }
  // The payload is passed by pointer and released after the null check: if the record cannot be
  // allocated, the local unique_ptr still deletes it.
  std::unique_ptr<sendData> d(new (std::nothrow) sendData(
      loadUnaligned<uint64_t>(p), loadUnaligned<uint64_t>(p + 8), loadUnaligned<uint64_t>(p + 16),
      msgID, loadUnaligned<uint64_t>(p + 32), payload.get(), 0));
  if (!d) return nullptr;
  payload.release();  // the record's now
  // The flag is not in the byte form, so it is derived from msgID; the time stamp is not stored
  // either and starts at 0.
  d->m_flag = msgID == kMsgEncodeParam;
  return d;
}

void sendData::setDataInterface(dataInterface* payload) {
  // Setting the payload already held must not delete it.
  if (payload != m_payload.get()) m_payload.reset(payload);
}

// Both the msgID and the actual type must agree, since setDataInterface can install a payload that
// does not match the header.
audioData* sendData::getAudioData() const {
  return m_msgID == kMsgAudioData ? dynamic_cast<audioData*>(m_payload.get()) : nullptr;
}

audioDataList* sendData::getAudioDataList() const {
  audioData* a = getAudioData();
  return a ? a->ADL() : nullptr;
}

// A missing part anywhere along the chain gives null, so callers need a single test.
audioBuffer* sendData::getAudioBuffer() const {
  audioDataList* l = getAudioDataList();
  return l ? l->getAudioBuffer(0) : nullptr;
}

encodeParam* sendData::getEncodeParam() const {
  return m_msgID == kMsgEncodeParam ? dynamic_cast<encodeParam*>(m_payload.get()) : nullptr;
}

trackFile* sendData::getTrackFile() const {
  return m_msgID == kMsgTrackFile ? dynamic_cast<trackFile*>(m_payload.get()) : nullptr;
}

std::unique_ptr<sendData> sendData::copyAudioDataStruc() const {
  const audioData* source = getAudioData();
  if (!source) return nullptr;
  std::unique_ptr<audioData> payload(new (std::nothrow) audioData(&source->asbd(), nullptr));
  std::unique_ptr<audioDataList> list(new (std::nothrow) audioDataList);
  std::unique_ptr<audioBuffer> buffer(new (std::nothrow) audioBuffer);
  if (!payload || !list || !buffer) return nullptr;
  // Cannot be refused: the list is new and empty and the buffer is not null. Releasing earlier
  // than the check above would leak on failure.
  list->addAudioBuffer(buffer.release());
  payload->setADL(list.release());
  std::unique_ptr<sendData> d(new (std::nothrow) sendData(m_pathID, m_sessPID, m_procID, m_msgID,
                                                          m_reserved, payload.get(), 0));
  if (!d) return nullptr;
  payload.release();  // the record's now
  d->m_flag = m_flag;
  return d;
}

unsigned sendData::totalCount() const {
  return kHeaderBytes + (m_payload ? m_payload->totalCount() : 0);
}

bool sendData::data2memory(void* dst, int size) const {
  if (!fits(dst, size, totalCount())) return false;
  auto* p = static_cast<unsigned char*>(dst);
  storeUnaligned(p + 0, m_pathID);
  storeUnaligned(p + 8, m_sessPID);
  storeUnaligned(p + 16, m_procID);
  storeUnaligned(p + 24, m_msgID);
  storeUnaligned(p + 32, m_reserved);
  // Clears the unused header tail, so old contents of the block do not end up in the record.
  std::memset(p + 40, 0, kHeaderBytes - 40);
  // A payload under another msgID is counted by totalCount but not written, and the call still
  // succeeds.
  if ((m_msgID == kMsgEncodeParam || m_msgID == kMsgAudioData || m_msgID == kMsgTrackFile) &&
      m_payload)
    return m_payload->data2memory(p + kHeaderBytes, size - static_cast<int>(kHeaderBytes));
  return true;
}

sendData* sendData::clone() const {
  std::unique_ptr<dataInterface> payload;
  if (m_payload) {
    payload.reset(m_payload->clone());
    if (!payload) return nullptr;
  }
  // Unlike copyAudioDataStruc, a clone keeps the time stamp and the payload's contents.
  std::unique_ptr<sendData> d(new (std::nothrow) sendData(m_pathID, m_sessPID, m_procID, m_msgID,
                                                          m_reserved, payload.get(), m_timeStamp));
  if (!d) return nullptr;
  payload.release();  // the record's now
  d->m_flag = m_flag;
  return d.release();
}

// ---- free functions ----

std::unique_ptr<sendData> makeSendData(const AudioStreamBasicDescription& asbd, uint32_t count,
                                       const void* bytes, const sendData* src) {
  if (!src) return nullptr;
  std::unique_ptr<sendData> d = src->copyAudioDataStruc();
  if (!d) return nullptr;
  d->getAudioData()->setASBD(asbd);
  // The buffer exists because copyAudioDataStruc has just added it. Null bytes or a zero count
  // give a record with an empty buffer, not a failure.
  if (!d->getAudioBuffer()->addData(count, bytes, true)) return nullptr;
  return d;
}

// The queue holds unique_ptrs, so clearing it deletes the records as well.
void clearDequeData(sendDataDeque& queue) { queue.clear(); }

int OutBuffer(const char* path, const void* bytes, size_t length) {
  if (!path) return 0;
  FILE* f = std::fopen(path, "ab");
  if (!f) return 0;
  // The result is not affected by how much was written; 1 means the file was opened.
  if (bytes && length) std::fwrite(bytes, 1, length, f);
  std::fflush(f);
  std::fclose(f);
  return 1;
}
