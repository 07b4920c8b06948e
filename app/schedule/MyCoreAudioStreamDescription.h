// The archivable copy of a stream format, in which a scheduled recording keeps
// its file format. The sample rate is narrowed to single precision when stored
// and widened back when read. Archive keys: "asbd_rate" (real), "asbd_id",
// "asbd_flags", "asbd_bpp", "asbd_fpp", "asbd_bpf", "asbd_cpf", "asbd_bpc",
// "asbd_res" (integers).
#pragma once

#include "AudioTypes.h"
#include "PropertyList.h"

#include <cstdint>

class MyCoreAudioStreamDescription {
 public:
  MyCoreAudioStreamDescription() = default;
  explicit MyCoreAudioStreamDescription(const AudioStreamBasicDescription& format) {
    fillData(format);
  }

  AudioStreamBasicDescription audioStreamBasicDescription() const;
  void fillData(const AudioStreamBasicDescription& format);

  PlistValue encodeWithCoder() const;
  // Missing or mistyped keys read as zero.
  static MyCoreAudioStreamDescription initWithCoder(const PlistValue& archive);

  bool operator==(const MyCoreAudioStreamDescription& other) const;

 private:
  float m_sampleRate = 0;
  uint32_t m_formatID = 0, m_formatFlags = 0, m_bytesPerPacket = 0, m_framesPerPacket = 0,
           m_bytesPerFrame = 0, m_channelPerFrame = 0, m_bitsPerChannel = 0, m_reserved = 0;
};
