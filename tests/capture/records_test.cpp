// The record family and its byte form.
#include <gtest/gtest.h>
#include "fixtures.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "sendData.h"
#include "trackFile.h"
#include "unalignedAccess.h"

namespace {

// Callers pass a temporary vector and use the record after that vector is gone, so these tests
// rely on audioData holding its own copy of the bytes. The second argument, -5 as unsigned, has
// its high bits set and so shows whether all 64 bits survive the byte form.
std::unique_ptr<sendData> audioRecord(const std::vector<unsigned char>& bytes, uint64_t path = 7,
                                      uint64_t proc = 3, uint64_t stamp = 99) {
  AudioStreamBasicDescription asbd = fixtures::floatStereo(48000);
  AudioBufferList list{};
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = 2;
  list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(bytes.size());
  list.mBuffers[0].mData = const_cast<unsigned char*>(bytes.data());
  return std::make_unique<sendData>(path, uint64_t(int64_t(-5)), proc, kMsgAudioData, 1,
                                    new audioData(&asbd, &list), stamp);
}

std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> v(n);
  // As 7 is odd, the values repeat only after 256 bytes, so data shifted by a few bytes does not
  // compare equal.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 1);
  return v;
}

}  // namespace

TEST(Records, PlatformListKeepsOnlyTheFirstBuffer) {
  unsigned char a[4] = {1, 2, 3, 4}, b[8] = {};
  // AudioBufferList declares a single buffer, so this struct repeats its layout with room for two
  // and is cast to it below.
  struct {
    uint32_t n;
    AudioBuffer buffers[2];
  } two{2, {{1, 4, a}, {1, 8, b}}};
  // The format pointer may be null; the buffer list is still taken over.
  audioData data(nullptr, reinterpret_cast<AudioBufferList*>(&two));
  ASSERT_NE(data.ADL(), nullptr);
  EXPECT_EQ(data.ADL()->numberBuffers(), 1);
  EXPECT_EQ(data.ADL()->getAudioBuffer(0)->dataCount(), 4u);
  EXPECT_EQ(std::memcmp(data.ADL()->getAudioBuffer(0)->ptrData(), a, 4), 0);
  audioBuffer second;
  EXPECT_FALSE(data.ADL()->addAudioBuffer(&second));  // refused: the caller keeps it
}

TEST(Records, AudioByteFormOffsetsAndCountedSize) {
  // The counted size is 144 + 4096 = 4240, but the bytes written end at 112 + 4096 = 4208. The
  // 0xEE fill makes the 32 counted but unwritten bytes visible.
  auto record = audioRecord(pattern(4096));
  EXPECT_EQ(record->totalCount(), 4240u);
  std::vector<unsigned char> mem(4240, 0xEE);
  // The room must cover the counted size: 4239 bytes would hold everything that is written, yet
  // the call refuses.
  EXPECT_FALSE(record->data2memory(mem.data(), 4239));
  ASSERT_TRUE(record->data2memory(mem.data(), 4240));

  // The header takes 60 bytes, the 40-byte stream description follows up to 100, then come the
  // buffer count, the channels and byte count of the buffer, and the samples from 112 on. Offset
  // 60 is no multiple of 8, hence the unaligned load of the sample rate.
  EXPECT_EQ(loadUnaligned<uint64_t>(&mem[0]), 7u);
  EXPECT_EQ(loadUnaligned<uint64_t>(&mem[8]), uint64_t(int64_t(-5)));
  EXPECT_EQ(loadUnaligned<uint64_t>(&mem[16]), 3u);
  EXPECT_EQ(loadUnaligned<uint64_t>(&mem[24]), 2u);
  EXPECT_EQ(loadUnaligned<uint64_t>(&mem[32]), 1u);
  EXPECT_EQ(loadUnaligned<double>(&mem[60]), 48000.0);
  EXPECT_EQ(loadUnaligned<uint32_t>(&mem[68]), kAudioFormatLinearPCM);
  EXPECT_EQ(loadUnaligned<uint32_t>(&mem[88]), 2u);   // channels per frame
  EXPECT_EQ(loadUnaligned<int32_t>(&mem[100]), 1);    // numberBuffers
  EXPECT_EQ(loadUnaligned<uint32_t>(&mem[104]), 2u);  // buffer channels
  EXPECT_EQ(loadUnaligned<uint32_t>(&mem[108]), 4096u);
  EXPECT_EQ(std::memcmp(&mem[112], pattern(4096).data(), 4096), 0);
  EXPECT_EQ(mem[112 + 4096], 0xEE);  // written bytes end at 112 + L

  std::unique_ptr<sendData> back(sendData::fromMemory(mem.data(), mem.size()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pathID(), 7u);
  EXPECT_EQ(back->procID(), 3u);
  EXPECT_FALSE(back->isFlag());
  // The time stamp is not part of the byte form: the record was made with 99 and comes back with
  // 0.
  EXPECT_EQ(back->timeStamp(), 0u);
  EXPECT_EQ(back->getAudioData()->asbd().mChannelsPerFrame, 2u);
  ASSERT_NE(back->getAudioBuffer(), nullptr);
  EXPECT_EQ(back->getAudioBuffer()->dataCount(), 4096u);
  EXPECT_EQ(std::memcmp(back->getAudioBuffer()->ptrData(), pattern(4096).data(), 4096), 0);
}

TEST(Records, ReadingRefusesCountedSizesPastTheEnd) {
  auto record = audioRecord(pattern(100));
  std::vector<unsigned char> mem(record->totalCount());
  ASSERT_TRUE(record->data2memory(mem.data(), static_cast<int>(mem.size())));
  // The check uses the counted size, not the written one: 243 bytes still contain all 212 written
  // bytes but fall one short of 144 + 100 = 244.
  EXPECT_EQ(std::unique_ptr<sendData>(sendData::fromMemory(mem.data(), mem.size() - 1)), nullptr);
  // One byte less than the 60-byte header, so the fixed fields do not fit.
  EXPECT_EQ(std::unique_ptr<sendData>(sendData::fromMemory(mem.data(), 59)), nullptr);
  // Added to 144 in 32 bits, this count would wrap to 128 and seem to fit in 244 bytes, so the
  // size check must not wrap.
  storeUnaligned(&mem[108], uint32_t(0xFFFFFFF0));  // a buffer count far past the end
  EXPECT_EQ(std::unique_ptr<sendData>(sendData::fromMemory(mem.data(), mem.size())), nullptr);
  // The good byte count goes back first, so that the refusals below are due to the number of
  // buffers alone.
  storeUnaligned(&mem[108], uint32_t(100));
  storeUnaligned(&mem[100], int32_t(-1));
  EXPECT_EQ(std::unique_ptr<sendData>(sendData::fromMemory(mem.data(), mem.size())), nullptr);
  storeUnaligned(&mem[100], int32_t(1000000));
  EXPECT_EQ(std::unique_ptr<sendData>(sendData::fromMemory(mem.data(), mem.size())), nullptr);
}

TEST(Records, OtherMessageWritesHeaderOnly) {
  // Kind 3 has no body in the byte form, even though the record holds an encodeParam here. The
  // body still counts, so 844 bytes of room are required while only the first 60 are written, and
  // reading back gives a record without data.
  sendData record(1, 2, 3, 3, 1, encodeParam::make("mp3", "c", "/f", 1, 1, 1), 0);
  EXPECT_EQ(record.totalCount(), 844u);
  std::vector<unsigned char> mem(844, 0xAB);
  EXPECT_FALSE(record.data2memory(mem.data(), 843));
  ASSERT_TRUE(record.data2memory(mem.data(), 844));
  EXPECT_EQ(mem[60], 0xAB);
  std::unique_ptr<sendData> back(sendData::fromMemory(mem.data(), mem.size()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->msgID(), 3u);
  EXPECT_EQ(back->getDataInterface(), nullptr);
}

TEST(Records, ParameterRecordRoundTrip) {
  sendData record(9, 0, 0, kMsgEncodeParam, 1,
                  encodeParam::make("mp3", "libmp3lame", "/music/a b.mp3", 44100, 2, 128000.5f), 0);
  record.setFlag(true);
  EXPECT_EQ(record.totalCount(), 844u);
  std::vector<unsigned char> mem(844);
  ASSERT_TRUE(record.data2memory(mem.data(), 844));
  std::unique_ptr<sendData> back(sendData::fromMemory(mem.data(), mem.size()));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isFlag());
  encodeParam* p = back->getEncodeParam();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getFormat(), "mp3");
  EXPECT_STREQ(p->getCodec(), "libmp3lame");
  EXPECT_STREQ(p->getFile(), "/music/a b.mp3");
  EXPECT_EQ(p->getSamplerate(), 44100);
  EXPECT_EQ(p->getChannels(), 2);
  EXPECT_EQ(p->getBitrate(), 128000.5f);
  // Only an audio record has a format to make a template from.
  EXPECT_EQ(back->copyAudioDataStruc(), nullptr);

  mem[60 + 512 + 255] = 'x';  // an unterminated path is not read
  // The path's slot covers bytes 572 to 827, after the header and two 256-byte texts. Filling it
  // completely leaves no terminator inside it.
  std::memset(&mem[60 + 512], 'x', 256);
  EXPECT_EQ(std::unique_ptr<sendData>(sendData::fromMemory(mem.data(), mem.size())), nullptr);
}

TEST(Records, ParameterTextsLongerThan255BytesAreRefused) {
  // Each text has a 256-byte slot that includes its terminator, so 255 characters are the longest
  // that fit.
  const std::string ok(255, 'a'), tooLong(256, 'a');
  std::unique_ptr<encodeParam> p(encodeParam::make("mp3", "c", ok.c_str(), 1, 1, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->getFile()), ok);
  EXPECT_EQ(encodeParam::make("mp3", "c", tooLong.c_str(), 1, 1, 1), nullptr);
  EXPECT_EQ(encodeParam::make(tooLong.c_str(), "c", "/f", 1, 1, 1), nullptr);
  // Null texts are accepted and read back as empty strings, unlike texts that are too long, for
  // which make returns null.
  std::unique_ptr<encodeParam> empty(encodeParam::make(nullptr, "", nullptr, 0, 0, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->getFormat(), "");
}

TEST(Records, TrackFileRecordRoundTripAndLimits) {
  trackTags tags;
  tags.title = "Blue";
  tags.artist = "The Tones";
  tags.album = "Sines";
  tags.trackNumber = 7;
  tags.coverPath = "/tmp/cover.png";
  sendData record(9, 0, 0, kMsgTrackFile, 1,
                  trackFile::make("/music/The Tones - Blue.mp3", tags, 10.0f), 0);
  // The body is five 256-byte texts (path, title, artist, album, cover path), 1280 bytes in all,
  // then four bytes each for the track number and the minimum seconds.
  EXPECT_EQ(record.totalCount(), 60u + 1288u);
  std::vector<unsigned char> mem(record.totalCount());
  EXPECT_FALSE(record.data2memory(mem.data(), int(mem.size()) - 1));
  ASSERT_TRUE(record.data2memory(mem.data(), int(mem.size())));
  EXPECT_EQ(loadUnaligned<int32_t>(mem.data() + 60 + 1280), 7);
  EXPECT_EQ(sendData::fromMemory(mem.data(), mem.size() - 1), nullptr);
  std::unique_ptr<sendData> back(sendData::fromMemory(mem.data(), mem.size()));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->getTrackFile(), nullptr);
  EXPECT_EQ(back->getEncodeParam(), nullptr);
  EXPECT_EQ(back->getTrackFile()->file(), "/music/The Tones - Blue.mp3");
  const trackTags& t = back->getTrackFile()->tags();
  EXPECT_EQ(t.title, "Blue");
  EXPECT_EQ(t.artist, "The Tones");
  EXPECT_EQ(t.album, "Sines");
  EXPECT_EQ(t.coverPath, "/tmp/cover.png");
  EXPECT_EQ(back->getTrackFile()->minSeconds(), 10.0f);

  // A path that does not fit is refused; a long title is cut between characters.
  EXPECT_EQ(trackFile::make(std::string(256, 'a'), tags), nullptr);
  trackTags longTitle;
  // The first character after the 254 letters takes two bytes and would end at 256, one past the
  // limit of 255. It is dropped whole, since keeping one byte would leave broken UTF-8.
  longTitle.title = std::string(254, 'a') + "Ã©Ã©";  // é twice
  std::unique_ptr<trackFile> cut(trackFile::make("/f", longTitle));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->tags().title, std::string(254, 'a'));
  // An unterminated text is refused.
  std::memset(mem.data() + 60 + 256, 'x', 256);
  EXPECT_EQ(sendData::fromMemory(mem.data(), mem.size()), nullptr);
}

TEST(Records, BufferEditing) {
  audioBuffer b;
  // A zero length or a null source counts as success and leaves the buffer unchanged.
  EXPECT_TRUE(b.addData(0, "x", true));
  EXPECT_TRUE(b.addData(3, nullptr, true));
  EXPECT_EQ(b.dataCount(), 0u);
  // True adds at the end and false at the front, so "def" followed by "abc" reads "abcdef".
  ASSERT_TRUE(b.addData(3, "def", true));
  ASSERT_TRUE(b.addData(3, "abc", false));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ptrData()), 6), "abcdef");
  // For removal the flag works the other way round: true takes bytes from the front (leaving
  // "cdef") and false from the end (leaving "cde").
  ASSERT_TRUE(b.rmData(2, true));
  ASSERT_TRUE(b.rmData(1, false));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ptrData()), 3), "cde");
  char out[8] = {};
  // The copy is limited to the three bytes held and returns the number copied, which is 0 without
  // a destination.
  EXPECT_EQ(b.copyData(8, out), 3u);
  EXPECT_EQ(b.copyData(8, nullptr), 0u);
  // Asking to remove more than is held empties the buffer and still succeeds.
  EXPECT_TRUE(b.rmData(100, true));
  EXPECT_EQ(b.dataCount(), 0u);
}

TEST(Records, MixFloatAudioClipsAndPads) {
  auto make = [](std::vector<float> v) {
    auto* b = new audioBuffer;
    b->addData(static_cast<uint32_t>(v.size() * 4), v.data(), true);
    return std::unique_ptr<audioBuffer>(b);
  };
  auto samples = [](const audioBuffer& b) {
    std::vector<float> v(b.dataCount() / 4);
    std::memcpy(v.data(), b.ptrData(), v.size() * 4);
    return v;
  };
  auto a = make({0.75f, -0.75f, 0.25f});
  auto b = make({0.5f, -0.5f});
  // With true the longer length is kept and the shorter input counts as silence, so 0.25 stays as
  // it is. The sums 1.25 and -1.25 are clipped to 1 and -1.
  ASSERT_TRUE(a->MixFloatAudio(*b, true));
  EXPECT_EQ(samples(*a), (std::vector<float>{1.0f, -1.0f, 0.25f}));
  auto c = make({0.1f, 0.2f, 0.3f});
  // With false the result is cut to the shorter input: the third sample, 0.3, is gone.
  ASSERT_TRUE(c->MixFloatAudio(*b, false));
  EXPECT_EQ(samples(*c), (std::vector<float>{0.6f, -0.3f}));
  audioBuffer empty;
  // An empty target is the exception to that cut: it takes over the other buffer's samples instead
  // of staying at length zero.
  ASSERT_TRUE(empty.MixFloatAudio(*b, false));
  EXPECT_EQ(samples(empty), (std::vector<float>{0.5f, -0.5f}));
}

TEST(Records, TemplateAndCloneAndMakeSendData) {
  auto record = audioRecord(pattern(16));
  record->setFlag(true);
  // The template keeps the identity and the flag but has a zero time stamp and an empty buffer
  // with no channels, ready to be filled.
  std::unique_ptr<sendData> tmpl(record->copyAudioDataStruc());
  ASSERT_NE(tmpl, nullptr);
  EXPECT_EQ(tmpl->pathID(), 7u);
  EXPECT_EQ(tmpl->timeStamp(), 0u);
  EXPECT_TRUE(tmpl->isFlag());
  ASSERT_NE(tmpl->getAudioBuffer(), nullptr);
  EXPECT_EQ(tmpl->getAudioBuffer()->dataCount(), 0u);
  EXPECT_EQ(tmpl->getAudioBuffer()->numberChannels(), 0u);

  // A clone, unlike the template, keeps the time stamp and has its own copy of the samples, so the
  // two records can be changed and freed separately.
  std::unique_ptr<sendData> copy(record->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->timeStamp(), 99u);
  EXPECT_TRUE(copy->isFlag());
  EXPECT_NE(copy->getAudioBuffer()->ptrData(), record->getAudioBuffer()->ptrData());
  EXPECT_EQ(std::memcmp(copy->getAudioBuffer()->ptrData(), pattern(16).data(), 16), 0);

  AudioStreamBasicDescription other = fixtures::floatStereo(44100);
  // The format and the bytes come from the arguments, the process from the model record, whose own
  // format (48000) is not used.
  std::unique_ptr<sendData> made(makeSendData(other, 4, "wxyz", record.get()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getAudioData()->asbd().mSampleRate, 44100.0);
  EXPECT_EQ(made->getAudioBuffer()->dataCount(), 4u);
  EXPECT_EQ(made->procID(), 3u);
}

TEST(Records, DamagedByteFormsNeverReadPastTheirEnd) {
  // Each damaged copy lives in a block of exactly its size, so a read past
  // the end is caught by the address sanitizer.
  std::vector<std::unique_ptr<sendData>> sources;
  sources.push_back(audioRecord(pattern(64)));
  sources.emplace_back(
      new sendData(1, 0, 0, kMsgEncodeParam, 1, encodeParam::make("mp3", "c", "/f", 1, 2, 3), 0));
  sources.emplace_back(
      new sendData(1, 0, 0, kMsgTrackFile, 1, trackFile::make("/f.mp3", trackTags{}), 0));
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated. The
  // generator relies on unsigned wraparound.
  uint32_t seed = 7;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const auto& source : sources) {
    std::vector<unsigned char> good(source->totalCount());
    ASSERT_TRUE(source->data2memory(good.data(), static_cast<int>(good.size())));
    for (int round = 0; round < 3000; ++round) {
      // About a third of the rounds cut the block short. At least one byte remains, because the
      // cut is at most good.size() - 1; the `rnd() % size` below depends on that.
      const size_t size = good.size() - (rnd() % 3 == 0 ? rnd() % good.size() : 0);
      std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
      std::memcpy(block.get(), good.data(), size);
      for (int flips = 1 + int(rnd() % 4); flips > 0; --flips) {
        const size_t at = rnd() % size;
        // Mostly the counts and the message kind, sometimes any byte.
        const size_t fields[] = {24, 100, 101, 103, 108, 109, 111, at};
        // A shortened block may end before the chosen field, so the position is clamped to its
        // last byte.
        const size_t pos = std::min(size - 1, fields[rnd() % 8]);
        // The high byte of the generator is used because the low bits of such a sequence repeat
        // after a short period.
        block[pos] = static_cast<unsigned char>(rnd() >> 24);
      }
      // Both outcomes are fine: null, or a record whose counted size fits in the block. What must
      // not happen is a read outside it.
      std::unique_ptr<sendData> parsed(sendData::fromMemory(block.get(), size));
      if (parsed && parsed->getAudioBuffer()) {
        EXPECT_LE(parsed->totalCount(), size);
      }
    }
  }
}
