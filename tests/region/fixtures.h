// Small record builders shared by the capture tests.
#pragma once
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "sendData.h"

namespace fixtures {

// Builds linear PCM descriptions, wraps them with sample bytes or encoder parameters into sendData
// records, and reads float samples back out of such records. The float builder goes through the
// general audio builder, so both pass the format and a one-buffer list the same way. Records come
// back as unique_ptr and are moved into a queue, which then owns them.
inline AudioStreamBasicDescription linear(double rate, uint32_t channels, uint32_t bits,
                                          bool isFloat) {
  AudioStreamBasicDescription a{};
  a.mSampleRate = rate;
  a.mFormatID = kAudioFormatLinearPCM;
  a.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                   kAudioFormatFlagIsPacked;
  a.mBitsPerChannel = bits;
  a.mChannelsPerFrame = channels;
  // One packet is one frame, so both sizes are equal: stereo 32-bit gives 2 * 32 / 8 = 8 bytes,
  // stereo 16-bit gives 4.
  a.mBytesPerFrame = a.mBytesPerPacket = channels * bits / 8;
  a.mFramesPerPacket = 1;
  return a;
}

inline AudioStreamBasicDescription floatStereo(double rate) { return linear(rate, 2, 32, true); }
inline AudioStreamBasicDescription s16Stereo(double rate) { return linear(rate, 2, 16, false); }

// An audio record owning a copy of `bytes`.
inline std::unique_ptr<sendData> audio(uint64_t path, uint64_t proc,
                                       const AudioStreamBasicDescription& asbd, const void* bytes,
                                       uint32_t size, uint64_t stamp = 0) {
  // The cast is needed because the buffer's data pointer is not const.
  AudioBufferList list{1, {{asbd.mChannelsPerFrame, size, const_cast<void*>(bytes)}}};
  return std::make_unique<sendData>(path, 1, proc, kMsgAudioData, 1, new audioData(&asbd, &list),
                                    stamp);
}

inline std::unique_ptr<sendData> floats(uint64_t path, uint64_t proc,
                                        const std::vector<float>& samples, uint64_t stamp = 0,
                                        double rate = 48000) {
  return audio(path, proc, floatStereo(rate), samples.data(),
               static_cast<uint32_t>(samples.size() * 4), stamp);
}

inline std::unique_ptr<sendData> param(uint64_t path, const char* file = "/tmp/out.mp3") {
  auto d =
      std::make_unique<sendData>(path, 0, 0, kMsgEncodeParam, 1,
                                 encodeParam::make("mp3", "libmp3lame", file, 44100, 2, 128), 0);
  d->setFlag(true);
  return d;
}

// An audio record without a buffer list (a malformed chunk).
inline std::unique_ptr<sendData> bare(uint64_t path, uint64_t proc,
                                      const AudioStreamBasicDescription& asbd, uint64_t stamp) {
  return std::make_unique<sendData>(path, 1, proc, kMsgAudioData, 1, new audioData(&asbd, nullptr),
                                    stamp);
}

// A queue of the records, in order (a queue owns its records, so no braced list).
template <typename... Records>
sendDataDeque queueOf(Records&&... records) {
  // The comma fold runs left to right, so the first argument ends up at the front of the queue.
  sendDataDeque q;
  (q.push_back(std::forward<Records>(records)), ...);
  return q;
}

inline std::vector<float> samplesOf(const sendData* d) {
  const audioBuffer* b = d ? d->getAudioBuffer() : nullptr;
  // Counts whole 32-bit floats, so 10 bytes would give 2 samples. A null record or one without a
  // buffer gives an empty vector, and the test below then keeps the null b from being read.
  std::vector<float> v(b ? b->dataCount() / 4 : 0);
  if (!v.empty()) std::memcpy(v.data(), b->ptrData(), v.size() * 4);
  return v;
}
inline std::vector<float> samplesOf(const std::unique_ptr<sendData>& d) {
  return samplesOf(d.get());
}

}  // namespace fixtures
