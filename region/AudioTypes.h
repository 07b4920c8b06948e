// Audio format and buffer descriptions exchanged with the capture engine.
// Layouts are fixed: the stream description is part of the shared-region
// record format and is 40 bytes on every build.
#pragma once
#include <cstddef>
#include <cstdint>

struct AudioStreamBasicDescription {
  double mSampleRate;
  uint32_t mFormatID;
  uint32_t mFormatFlags;
  uint32_t mBytesPerPacket;
  uint32_t mFramesPerPacket;
  uint32_t mBytesPerFrame;
  uint32_t mChannelsPerFrame;
  uint32_t mBitsPerChannel;
  uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40, "stream description is 40 bytes");
static_assert(offsetof(AudioStreamBasicDescription, mReserved) == 36, "stream description layout");

struct AudioBuffer {
  uint32_t mNumberChannels;
  uint32_t mDataByteSize;
  void* mData;
};

// Variable length: mNumberBuffers entries follow in mBuffers.
struct AudioBufferList {
  uint32_t mNumberBuffers;
  AudioBuffer mBuffers[1];
};

constexpr uint32_t audioFourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}

constexpr uint32_t kAudioFormatLinearPCM = audioFourCC('l', 'p', 'c', 'm');
constexpr uint32_t kAudioFormatALaw = audioFourCC('a', 'l', 'a', 'w');
constexpr uint32_t kAudioFormatULaw = audioFourCC('u', 'l', 'a', 'w');

constexpr uint32_t kAudioFormatFlagIsFloat = 0x1;
constexpr uint32_t kAudioFormatFlagIsBigEndian = 0x2;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 0x4;
constexpr uint32_t kAudioFormatFlagIsPacked = 0x8;
