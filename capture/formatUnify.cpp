// Format unification of bufferManager: every audio record not in its path's
// target format is resampled to the target's rate, channels and sample type.
#include <algorithm>
#include <cstring>

#include "audio_resample.h"
#include "bufferManager.h"
#include "sampleFormatName.h"

namespace {

bool isFloat(const AudioStreamBasicDescription& a) {
  return a.mFormatFlags & kAudioFormatFlagIsFloat;
}

bool needsConversion(const AudioStreamBasicDescription& source,
                     const AudioStreamBasicDescription& target) {
  if (source.mFormatID != kAudioFormatLinearPCM) return true;
  if (static_cast<uint32_t>(source.mSampleRate) != static_cast<uint32_t>(target.mSampleRate))
    return true;
  if (source.mChannelsPerFrame != target.mChannelsPerFrame) return true;
  // The sample type counts too; other flags of a float record do not.
  if (source.mBitsPerChannel != target.mBitsPerChannel || isFloat(source) != isFloat(target))
    return true;
  if (!isFloat(target) && (source.mFormatFlags & kAudioFormatFlagIsSignedInteger) !=
                              (target.mFormatFlags & kAudioFormatFlagIsSignedInteger))
    return true;
  return false;
}

// The target's own linear sample type; "flt" for a target without one.
const char* outputName(const AudioStreamBasicDescription& target) {
  // A-law and mu-law names are replaced as well, because the result has to be linear samples.
  const char* name = AudioSBD_to_sample_fmt(target);
  if (!name || !std::strcmp(name, "al") || !std::strcmp(name, "ul")) return "flt";
  return name;
}

// Whether a record in this format can ever be converted.
bool convertible(const AudioStreamBasicDescription& source) {
  const char* name = AudioSBD_to_sample_fmt(source);
  return name && zq_get_bits_per_sample_format_bystr(name) > 0 && source.mChannelsPerFrame > 0;
}

}  // namespace

bool bufferManager::uniformFormat(uint64_t pathID, sendDataDeque& queue) {
  if (queue.empty()) return false;
  const AudioStreamBasicDescription target = m_bufferSet.pathID2ASBD(pathID);
  if (static_cast<uint32_t>(target.mSampleRate) == 0) return false;
  for (auto it = queue.begin(); it != queue.end();) {
    const sendData* record = it->get();
    const audioData* audio = record->getAudioData();
    if (!audio || !needsConversion(audio->asbd(), target)) {
      ++it;
      continue;
    }
    // Records that can never convert would block their path for good.
    if (!record->getAudioBuffer() || !convertible(audio->asbd())) {
      it = queue.erase(it);
      continue;
    }
    std::unique_ptr<sendData> converted = convert(target, audio->asbd(), record);
    if (!converted) return false;
    *it = std::move(converted);
    ++it;
  }
  return true;
}

std::unique_ptr<sendData> bufferManager::convert(const AudioStreamBasicDescription& target,
                                                 const AudioStreamBasicDescription& source,
                                                 const sendData* record) {
  if (!record) return nullptr;
  const char* sourceName = AudioSBD_to_sample_fmt(source);
  if (!sourceName) return nullptr;
  const audioBuffer* buffer = record->getAudioBuffer();
  if (!buffer) return nullptr;
  const int sourceBits = zq_get_bits_per_sample_format_bystr(sourceName);
  const char* targetName = outputName(target);
  const int targetBits = zq_get_bits_per_sample_format_bystr(targetName);
  const int sourceChannels = static_cast<int>(source.mChannelsPerFrame);
  const int targetChannels = static_cast<int>(target.mChannelsPerFrame);
  if (sourceBits == 0 || targetBits == 0 || sourceChannels <= 0 || targetChannels <= 0)
    return nullptr;

  const auto path = static_cast<uint32_t>(record->pathID());
  ReSampleContext* resampler = m_resampleManager.findResample(path, record->procID());
  if (!resampler) {
    resampler =
        zq_audio_resample_init(targetChannels, sourceChannels, static_cast<int>(target.mSampleRate),
                               static_cast<int>(source.mSampleRate), targetName, sourceName);
    if (!resampler) return nullptr;
    if (!m_resampleManager.addRecord(path, record->procID(), resampler)) {
      zq_audio_resample_close(resampler);
      return nullptr;
    }
  }

  const size_t inFrameBytes = size_t(sourceChannels) * size_t(sourceBits / 8);
  const size_t outFrameBytes = size_t(targetChannels) * size_t(targetBits / 8);
  const int outCapacity = static_cast<int>(m_outBuffer.size() / outFrameBytes);
  int framesLeft = static_cast<int>(buffer->dataCount() / inFrameBytes);
  const unsigned char* in = buffer->ptrData();

  std::unique_ptr<sendData> result = makeSendData(target, 0, nullptr, record);
  if (!result) return nullptr;
  // Pieces small enough that one call never writes past the output buffer.
  while (framesLeft > 0) {
    int piece = framesLeft;
    while (piece > 1 && zq_audio_resample_max_out(resampler, piece) > outCapacity) piece /= 2;
    if (zq_audio_resample_max_out(resampler, piece) > outCapacity) break;
    const int produced =
        zq_audio_resample(resampler, reinterpret_cast<short*>(m_outBuffer.data()),
                          reinterpret_cast<short*>(const_cast<unsigned char*>(in)), piece);
    if (produced < 0 ||
        !result->getAudioBuffer()->addData(static_cast<uint32_t>(size_t(produced) * outFrameBytes),
                                           m_outBuffer.data(), true))
      return nullptr;
    in += size_t(piece) * inFrameBytes;
    framesLeft -= piece;
  }
  if (framesLeft > 0) return nullptr;
  return result;
}
