/*
 * Converts a stream format between the audio struct, this object's own fields and a property-list
 * dictionary. fillData and audioStreamBasicDescription are inverses apart from the narrowed sample
 * rate, and encodeWithCoder and initWithCoder must agree on their keys. A field added to one of
 * these has to be added to the others and to the comparison.
 */
#include "MyCoreAudioStreamDescription.h"

AudioStreamBasicDescription MyCoreAudioStreamDescription::audioStreamBasicDescription() const {
  AudioStreamBasicDescription f{};
  f.mSampleRate = m_sampleRate;
  f.mFormatID = m_formatID;
  f.mFormatFlags = m_formatFlags;
  f.mBytesPerPacket = m_bytesPerPacket;
  f.mFramesPerPacket = m_framesPerPacket;
  f.mBytesPerFrame = m_bytesPerFrame;
  f.mChannelsPerFrame = m_channelPerFrame;
  f.mBitsPerChannel = m_bitsPerChannel;
  f.mReserved = m_reserved;
  return f;
}

void MyCoreAudioStreamDescription::fillData(const AudioStreamBasicDescription& f) {
  // Single precision holds whole rates up to 16777216 exactly, so 44100 or 192000 come back
  // unchanged; a fractional rate may be rounded.
  m_sampleRate = static_cast<float>(f.mSampleRate);
  m_formatID = f.mFormatID;
  m_formatFlags = f.mFormatFlags;
  m_bytesPerPacket = f.mBytesPerPacket;
  m_framesPerPacket = f.mFramesPerPacket;
  m_bytesPerFrame = f.mBytesPerFrame;
  m_channelPerFrame = f.mChannelsPerFrame;
  m_bitsPerChannel = f.mBitsPerChannel;
  m_reserved = f.mReserved;
}

namespace {

// Widening from unsigned keeps high values positive: 0x80000000 is archived as 2147483648, not as
// a negative number.
int64_t word(uint32_t value) { return static_cast<int64_t>(value); }

// Undoes word() by keeping the low 32 bits.
uint32_t readWord(const PlistValue& archive, const char* key) {
  return static_cast<uint32_t>(archive[key].toInteger(0));
}

}  // namespace

PlistValue MyCoreAudioStreamDescription::encodeWithCoder() const {
  return PlistValue(PlistValue::Dict{
      {"asbd_rate", PlistValue(static_cast<double>(m_sampleRate))},
      {"asbd_id", PlistValue(word(m_formatID))},
      {"asbd_flags", PlistValue(word(m_formatFlags))},
      {"asbd_bpp", PlistValue(word(m_bytesPerPacket))},
      {"asbd_fpp", PlistValue(word(m_framesPerPacket))},
      {"asbd_bpf", PlistValue(word(m_bytesPerFrame))},
      {"asbd_cpf", PlistValue(word(m_channelPerFrame))},
      {"asbd_bpc", PlistValue(word(m_bitsPerChannel))},
      {"asbd_res", PlistValue(word(m_reserved))},
  });
}

MyCoreAudioStreamDescription MyCoreAudioStreamDescription::initWithCoder(
    const PlistValue& archive) {
  MyCoreAudioStreamDescription d;
  // Anything but a dictionary gives the all-zero format; the caller gets no separate sign of
  // failure.
  if (!archive.isDict()) return d;
  d.m_sampleRate = static_cast<float>(archive["asbd_rate"].toReal(0));
  d.m_formatID = readWord(archive, "asbd_id");
  d.m_formatFlags = readWord(archive, "asbd_flags");
  d.m_bytesPerPacket = readWord(archive, "asbd_bpp");
  d.m_framesPerPacket = readWord(archive, "asbd_fpp");
  d.m_bytesPerFrame = readWord(archive, "asbd_bpf");
  d.m_channelPerFrame = readWord(archive, "asbd_cpf");
  d.m_bitsPerChannel = readWord(archive, "asbd_bpc");
  d.m_reserved = readWord(archive, "asbd_res");
  return d;
}

// Rates are compared after narrowing, so two formats whose double rates round to the same float
// are equal. The reserved word counts as well.
bool MyCoreAudioStreamDescription::operator==(const MyCoreAudioStreamDescription& o) const {
  return m_sampleRate == o.m_sampleRate && m_formatID == o.m_formatID &&
         m_formatFlags == o.m_formatFlags && m_bytesPerPacket == o.m_bytesPerPacket &&
         m_framesPerPacket == o.m_framesPerPacket && m_bytesPerFrame == o.m_bytesPerFrame &&
         m_channelPerFrame == o.m_channelPerFrame && m_bitsPerChannel == o.m_bitsPerChannel &&
         m_reserved == o.m_reserved;
}
