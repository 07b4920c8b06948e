// Format unification and resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bufferManager.h"
#include "fixtures.h"
#include "sampleFormatName.h"

using namespace fixtures;

// The name depends on format ID, bit depth and flags together. A linear depth without a name, such
// as 20 bits, and a compressed format such as AAC both give null.
TEST(Format, SampleTypeNames) {
  struct Case {
    uint32_t id, bits, flags;
    const char* name;
  } cases[] = {
      {kAudioFormatLinearPCM, 32, kAudioFormatFlagIsFloat, "flt"},
      {kAudioFormatLinearPCM, 32, kAudioFormatFlagIsSignedInteger, "s32"},
      {kAudioFormatLinearPCM, 32, 0, "u32"},
      {kAudioFormatLinearPCM, 24, kAudioFormatFlagIsSignedInteger, "s24"},
      {kAudioFormatLinearPCM, 16, kAudioFormatFlagIsSignedInteger, "s16"},
      {kAudioFormatLinearPCM, 16, 0, "u16"},
      {kAudioFormatLinearPCM, 8, kAudioFormatFlagIsSignedInteger, "s8"},
      {kAudioFormatLinearPCM, 8, 0, "u8"},
      {kAudioFormatLinearPCM, 20, kAudioFormatFlagIsSignedInteger, nullptr},
      {kAudioFormatALaw, 8, 0, "al"},
      {kAudioFormatULaw, 8, 0, "ul"},
      {audioFourCC('a', 'a', 'c', ' '), 16, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Value initialisation zeroes the remaining fields, so a result can depend only on the three
    // set below.
    AudioStreamBasicDescription a{};
    a.mFormatID = c.id;
    a.mBitsPerChannel = c.bits;
    a.mFormatFlags = c.flags;
    const char* got = AudioSBD_to_sample_fmt(a);
    if (c.name)
      EXPECT_STREQ(got, c.name);
    else
      EXPECT_EQ(got, nullptr) << c.bits;
  }
}

namespace {
// The manager gets a null region base, as these tests only convert records and never start the
// send thread. The constructor registers path 1 and then its target format; without a target
// uniformFormat returns false, as NoTargetOrEmptyQueueFails checks.
struct Manager {
  bufferManager m{nullptr};
  Manager(const AudioStreamBasicDescription& target) {
    m.addItem(1);
    m.addItemAudioParam(1, target);
  }
};

// Interleaved stereo with the same 440 Hz sine in both channels. The amplitude of 16000 becomes
// about 0.488 once divided by 32768.
std::vector<int16_t> sineS16(size_t frames, double rate) {
  std::vector<int16_t> v(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    v[2 * i] = v[2 * i + 1] =
        static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * double(i) / rate));
  return v;
}
}  // namespace

TEST(Format, MatchingFloatRecordIsLeftAloneWhateverItsOtherFlags) {
  Manager mg(floatStereo(44100));
  // The rate is off by less than 1 Hz and the byte order flag differs from the target, yet neither
  // may cause a conversion.
  AudioStreamBasicDescription odd = floatStereo(44100.4);
  odd.mFormatFlags |= kAudioFormatFlagIsBigEndian;
  std::vector<float> s(64, 0.5f);
  sendDataDeque q = queueOf(audio(1, 3, odd, s.data(), 256));
  // The address is kept to prove that the very same record stays in the queue, not an equal copy.
  const sendData* original = q.front().get();
  ASSERT_TRUE(mg.m.uniformFormat(1, q));
  EXPECT_EQ(q.front().get(), original);
  EXPECT_EQ(mg.m.resampleManager().count(), 0u);
  clearDequeData(q);
}

TEST(Format, S16At48kBecomesFloatAt44k) {
  Manager mg(floatStereo(44100));
  const size_t frames = 48000;  // one second in 20 ms chunks, resampled continuously
  std::vector<int16_t> pcm = sineS16(frames, 48000);
  sendDataDeque q;
  // Fifty chunks of 960 frames; the offset is doubled because a frame has two samples. They must
  // share one resampler, or each chunk would lose frames to a new delay. The count of 1 below
  // checks this.
  for (size_t at = 0; at < frames; at += 960)
    q.push_back(audio(0x1'0000'0001ull, 5, s16Stereo(48000), pcm.data() + at * 2, 960 * 4, 1234));
  ASSERT_TRUE(mg.m.uniformFormat(1, q));
  size_t outFrames = 0;
  double peak = 0;
  for (const std::unique_ptr<sendData>& d : q) {
    EXPECT_EQ(d->pathID(), 0x1'0000'0001ull);
    EXPECT_EQ(d->procID(), 5u);
    // The records went in with stamp 1234, but conversion gives them stamp 0. Path and process IDs
    // survive, the path with its high bits.
    EXPECT_EQ(d->timeStamp(), 0u);
    EXPECT_EQ(d->getAudioData()->asbd().mSampleRate, 44100.0);
    EXPECT_TRUE(d->getAudioData()->asbd().mFormatFlags & kAudioFormatFlagIsFloat);
    for (float v : samplesOf(d)) peak = std::max(peak, double(std::fabs(v)));
    // A stereo float frame takes 8 bytes.
    outFrames += d->getAudioBuffer()->dataCount() / 8;
  }
  // The resampler's delay holds back a few frames.
  EXPECT_NEAR(double(outFrames), 44100.0, 64);
  EXPECT_NEAR(peak, 16000.0 / 32768.0, 0.02);
  EXPECT_EQ(mg.m.resampleManager().count(), 1u);
  clearDequeData(q);
}

TEST(Format, S16RecordAgainstFloatTargetOfTheSameRate) {
  Manager mg(floatStereo(48000));
  std::vector<int16_t> pcm = sineS16(4800, 48000);
  sendDataDeque q = queueOf(audio(1, 1, s16Stereo(48000), pcm.data(), 4800 * 4));
  ASSERT_TRUE(mg.m.uniformFormat(1, q));
  const audioData* a = q.front()->getAudioData();
  EXPECT_EQ(a->asbd().mBitsPerChannel, 32u);
  EXPECT_TRUE(a->asbd().mFormatFlags & kAudioFormatFlagIsFloat);
  std::vector<float> out = samplesOf(q.front());
  ASSERT_GT(out.size(), 9000u);
  // Index 2000 is frame 1000, where the sine stands at 60 degrees and the value is about 0.423. A
  // shift by one frame would change it by more than 0.013, so the tolerance also catches
  // misalignment.
  EXPECT_NEAR(out[2000], pcm[2000] / 32768.0, 0.01);
  clearDequeData(q);
}

TEST(Format, UnconvertibleAndBufferlessRecordsAreDropped) {
  Manager mg(floatStereo(48000));
  AudioStreamBasicDescription pcm20 = linear(48000, 2, 20, false);
  std::vector<unsigned char> bytes(600);
  AudioStreamBasicDescription s16 = s16Stereo(48000);
  EXPECT_EQ(mg.m.convert(floatStereo(48000), pcm20, audio(1, 1, pcm20, bytes.data(), 600).get()),
            nullptr);
  // The first record has no usable sample type and the second no buffer. Both are dropped without
  // failing the call, and only the record of process 3 remains.
  sendDataDeque q = queueOf(audio(1, 1, pcm20, bytes.data(), 600), bare(1, 2, s16, 0),
                            floats(1, 3, {0.5f, 0.5f}));
  ASSERT_TRUE(mg.m.uniformFormat(1, q));
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.front()->procID(), 3u);
  clearDequeData(q);
}

TEST(Format, NoTargetOrEmptyQueueFails) {
  bufferManager m(nullptr);
  m.addItem(1);
  sendDataDeque q;
  // This call has neither a record nor a target. The second has a record but still no target, and
  // fails as well.
  EXPECT_FALSE(m.uniformFormat(1, q));
  q.push_back(floats(1, 1, {0.1f}));
  EXPECT_FALSE(m.uniformFormat(1, q));
  clearDequeData(q);
}

TEST(Format, LargeRecordIsConvertedInPieces) {
  Manager mg(floatStereo(96000));
  // 2 s of 48 kHz s16 stereo become 1,536,000 float bytes at 96 kHz: eight output buffers.
  std::vector<int16_t> pcm = sineS16(96000, 48000);
  sendDataDeque q = queueOf(audio(1, 1, s16Stereo(48000), pcm.data(), 96000 * 4));
  ASSERT_TRUE(mg.m.uniformFormat(1, q));
  const uint32_t bytes = q.front()->getAudioBuffer()->dataCount();
  // 96,000 input frames become 192,000 output frames of 8 bytes. The tolerance of 512 bytes is 64
  // frames, for what the resampler holds back.
  EXPECT_NEAR(double(bytes), 8.0 * bufferManager::kOutBufferBytes, 8 * 64);
  clearDequeData(q);
}

TEST(Format, ResamplerTableResetsAtOneHundred) {
  ResampleRecordManager table;
  for (uint64_t s = 0; s < 100; ++s) {
    EXPECT_EQ(table.findResample(1, s), nullptr);
    ASSERT_TRUE(table.addRecord(1, s, zq_audio_resample_init(2, 2, 44100, 48000, "flt", "flt")));
  }
  ReSampleContext* extra = zq_audio_resample_init(2, 2, 44100, 48000, "flt", "flt");
  // The table is full and already has the key (1, 5), so the add is refused. A refused resampler
  // still belongs to the caller, which has to close it.
  EXPECT_FALSE(table.addRecord(1, 5, extra));
  zq_audio_resample_close(extra);
  EXPECT_EQ(table.count(), 100u);
  EXPECT_EQ(table.findResample(1, 5), nullptr);  // 100 entries: cleared first
  EXPECT_EQ(table.count(), 0u);

  // Through the converter: the 101st stream finds an empty table and gets a fresh resampler.
  Manager mg(floatStereo(44100));
  std::vector<float> s(960 * 2, 0.25f);
  // The first 100 processes fill the table. The lookup for process 101 empties it and one new
  // entry follows, hence the count of 1 and a successful removal of (1, 101), which works just
  // once.
  for (uint64_t proc = 1; proc <= 101; ++proc) {
    std::unique_ptr<sendData> r(audio(1, proc, floatStereo(48000), s.data(), 960 * 8));
    std::unique_ptr<sendData> c(mg.m.convert(floatStereo(44100), floatStereo(48000), r.get()));
    ASSERT_NE(c, nullptr);
  }
  EXPECT_EQ(mg.m.resampleManager().count(), 1u);
  EXPECT_TRUE(mg.m.rmRecord(1, 101));
  EXPECT_FALSE(mg.m.rmRecord(1, 101));
}
