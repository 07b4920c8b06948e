// The routed record of application recording and its payloads. The byte form
// written by data2memory is the record format of the shared region.
//
// Byte form (native order, no alignment):
//   header 60 counted bytes: pathID@0 sessPID@8 procID@16 msgID@24 reserved@32
//   (u64 each), bytes 40..59 unwritten; payload at 60 for msgID 1 and 2.
//   audio (msgID 2): asbd@0 (40), numberBuffers@40 (i32), buffers from 44;
//     buffer: channels u32, count u32 (= L), L bytes; counts 16 + L.
//     audio counts 48 + list; list counts 20 + buffers.
//   parameters (msgID 1): format@0 codec@256 file@512 (256 each, zero
//     terminated), samplerate@768 channels@772 (i32), bitrate@776 (f32); 784.
//   next file (msgID 16): see trackFile.h; other msgIDs carry no payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "AudioTypes.h"

enum : uint64_t {
  kMsgEncodeParam = 1,
  kMsgAudioData = 2,
  kMsgTrackFile = 16,
};

class dataInterface {
 public:
  // Writes the byte form; false for a null destination or one smaller than totalCount.
  virtual bool data2memory(void* dst, int size) const = 0;
  // Bytes the byte form is given (reserved in the region, counted by the queues).
  virtual unsigned totalCount() const = 0;
  virtual ~dataInterface() = default;
  // Deep copy, or null when a part could not be copied.
  virtual dataInterface* clone() const = 0;
};

class trackFile;

// One block of interleaved sample bytes (C allocator).
class audioBuffer : public dataInterface {
 public:
  audioBuffer() = default;
  explicit audioBuffer(const AudioBuffer& platform);
  ~audioBuffer() override;
  audioBuffer(const audioBuffer&) = delete;
  audioBuffer& operator=(const audioBuffer&) = delete;

  // Reads a byte form of at most `avail` bytes; null when it does not fit.
  static audioBuffer* fromMemory(const unsigned char* src, size_t avail);

  uint32_t numberChannels() const { return m_numberChannels; }
  void setNumberChannels(uint32_t n) { m_numberChannels = n; }
  uint32_t dataCount() const { return m_dataCount; }
  // Shortens the block; a count above the held bytes is refused.
  bool setDataCount(uint32_t n);
  unsigned char* ptrData() const { return m_data; }

  bool addData(uint32_t n, const void* src, bool append);
  // Replaces the bytes by a block from the C allocator, taking ownership.
  void adoptData(unsigned char* block, uint32_t n);
  // Hands the bytes (C allocator) to the caller and leaves the buffer empty.
  unsigned char* releaseData(uint32_t* n);
  bool rmData(uint32_t n, bool fromFront);
  uint32_t copyData(uint32_t n, void* dst) const;
  // Adds `other` as 32-bit floats with each sum clipped to [-1, 1]; the result
  // has the longer (or shorter) length, the shorter side counting as zeros.
  // Defined with the mixer in earmark_capture (audioBufferMix.cpp).
  bool MixFloatAudio(const audioBuffer& other, bool longer);

  bool data2memory(void* dst, int size) const override;
  unsigned totalCount() const override { return m_dataCount + 16; }
  audioBuffer* clone() const override;

 private:
  uint32_t m_numberChannels = 0;
  uint32_t m_dataCount = 0;
  unsigned char* m_data = nullptr;
};

// The buffers of one chunk: at most one.
class audioDataList : public dataInterface {
 public:
  audioDataList() = default;
  // Takes the platform list's first buffer only.
  explicit audioDataList(const AudioBufferList& platform);
  ~audioDataList() override = default;
  audioDataList(const audioDataList&) = delete;
  audioDataList& operator=(const audioDataList&) = delete;

  static audioDataList* fromMemory(const unsigned char* src, size_t avail);

  int numberBuffers() const { return static_cast<int>(m_buffers.size()); }
  audioBuffer* getAudioBuffer(int i) const;
  // Takes ownership on success; refuses null and a second buffer.
  bool addAudioBuffer(audioBuffer* b);

  bool data2memory(void* dst, int size) const override;
  unsigned totalCount() const override;
  audioDataList* clone() const override;

 private:
  std::vector<std::unique_ptr<audioBuffer>> m_buffers;
};

// One chunk of audio: its stream format and samples.
class audioData : public dataInterface {
 public:
  // Null arguments give a zero format and no list.
  audioData(const AudioStreamBasicDescription* asbd, const AudioBufferList* list);
  ~audioData() override = default;
  audioData(const audioData&) = delete;
  audioData& operator=(const audioData&) = delete;

  static audioData* fromMemory(const unsigned char* src, size_t avail);

  const AudioStreamBasicDescription& asbd() const { return m_asbd; }
  void setASBD(const AudioStreamBasicDescription& asbd) { m_asbd = asbd; }
  audioDataList* ADL() const { return m_adl.get(); }
  // Takes ownership; deletes the previous list.
  void setADL(audioDataList* adl);

  bool data2memory(void* dst, int size) const override;
  unsigned totalCount() const override;
  audioData* clone() const override;

 private:
  AudioStreamBasicDescription m_asbd{};
  std::unique_ptr<audioDataList> m_adl;
};

// What an encoder process needs to open its output file.
class encodeParam : public dataInterface {
 public:
  static constexpr size_t kTextBytes = 256;
  static constexpr size_t kMaxTextLength = kTextBytes - 1;

  // Null when a text is longer than 255 bytes: a cut path would name another file.
  static encodeParam* make(const char* format, const char* codec, const char* file, int samplerate,
                           int channels, float bitrate);
  static encodeParam* fromMemory(const unsigned char* src, size_t avail);

  const char* getFormat() const { return m_format; }
  const char* getCodec() const { return m_codec; }
  const char* getFile() const { return m_file; }
  int getSamplerate() const { return m_samplerate; }
  void setSamplerate(int v) { m_samplerate = v; }
  int getChannels() const { return m_channels; }
  void setChannels(int v) { m_channels = v; }
  float getBitrate() const { return m_bitrate; }
  void setBitrate(float v) { m_bitrate = v; }

  bool data2memory(void* dst, int size) const override;
  unsigned totalCount() const override { return 784; }
  encodeParam* clone() const override;

 private:
  encodeParam() = default;
  char m_format[kTextBytes] = {};
  char m_codec[kTextBytes] = {};
  char m_file[kTextBytes] = {};
  int m_samplerate = 0;
  int m_channels = 0;
  float m_bitrate = 0;
};

// The routed record: routing header plus one owned payload.
class sendData : public dataInterface {
 public:
  static constexpr unsigned kHeaderBytes = 60;

  sendData(uint64_t pathID, uint64_t sessPID, uint64_t procID, uint64_t msgID, uint64_t reserved,
           dataInterface* payload, uint64_t timeStamp);
  ~sendData() override = default;
  sendData(const sendData&) = delete;
  sendData& operator=(const sendData&) = delete;

  // Reads a record of at most `avail` bytes. Null when the header, or the
  // counted size of the payload its msgID names, does not fit.
  static std::unique_ptr<sendData> fromMemory(const void* src, size_t avail);

  uint64_t pathID() const { return m_pathID; }
  uint64_t sessPID() const { return m_sessPID; }
  uint64_t procID() const { return m_procID; }
  uint64_t msgID() const { return m_msgID; }
  uint64_t reserved() const { return m_reserved; }
  uint64_t timeStamp() const { return m_timeStamp; }
  bool isFlag() const { return m_flag; }
  void setFlag(bool f) { m_flag = f; }
  dataInterface* getDataInterface() const { return m_payload.get(); }
  // Takes ownership; deletes the previous payload.
  void setDataInterface(dataInterface* payload);

  // The audio payload, its list, its first buffer: null unless msgID is 2 and the part exists.
  audioData* getAudioData() const;
  audioDataList* getAudioDataList() const;
  audioBuffer* getAudioBuffer() const;
  encodeParam* getEncodeParam() const;
  trackFile* getTrackFile() const;

  // Audio only: same header and flag, time stamp 0, same format, one empty buffer.
  std::unique_ptr<sendData> copyAudioDataStruc() const;

  bool data2memory(void* dst, int size) const override;
  unsigned totalCount() const override;
  sendData* clone() const override;

 private:
  uint64_t m_pathID;
  uint64_t m_sessPID;
  uint64_t m_procID;
  uint64_t m_msgID;
  uint64_t m_reserved;
  bool m_flag = false;
  uint64_t m_timeStamp;
  std::unique_ptr<dataInterface> m_payload;
};

// A queue of records owns them: a record leaves it by being moved out.
using sendDataDeque = std::deque<std::unique_ptr<sendData>>;

// copyAudioDataStruc of `src` with format `asbd` and the given bytes; null on any failure.
std::unique_ptr<sendData> makeSendData(const AudioStreamBasicDescription& asbd, uint32_t count,
                                       const void* bytes, const sendData* src);
// Deletes every record of the queue and empties it.
void clearDequeData(sendDataDeque& queue);
// Diagnostic: appends the bytes to the file; 0 when it cannot be opened, else 1.
int OutBuffer(const char* path, const void* bytes, size_t length);
