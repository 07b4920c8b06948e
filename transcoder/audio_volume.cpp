#include "audio_volume.h"

#include <algorithm>
#include <cstdint>

namespace earmark::transcoder {

namespace {

template <typename T, int64_t Min, int64_t Max>
void scaleIntegers(uint8_t* plane, int count, int volume, int64_t bias) {
  auto* s = reinterpret_cast<T*>(plane);
  for (int i = 0; i < count; ++i) {
    // The 64-bit product keeps 32-bit samples from overflowing, and +128 rounds to nearest. A U8
    // sample of 200 at volume 512 gives (72 * 512 + 128) >> 8 = 144, then 272 with the bias,
    // clamped to 255.
    int64_t v = ((static_cast<int64_t>(s[i]) - bias) * volume + 128) >> 8;
    s[i] = static_cast<T>(std::clamp<int64_t>(v + bias, Min, Max));
  }
}

template <typename T>
void scaleFloats(uint8_t* plane, int count, int volume) {
  auto* s = reinterpret_cast<T*>(plane);
  const T gain = static_cast<T>(volume) / 256;
  for (int i = 0; i < count; ++i) s[i] *= gain;
}

}  // namespace

void applyVolume(uint8_t* const* planes, int planeCount, int samples, AVSampleFormat format,
                 int volume) {
  if (volume == 256) return;
  AVSampleFormat packed = av_get_packed_sample_fmt(format);
  for (int p = 0; p < planeCount; ++p) {
    switch (packed) {
      case AV_SAMPLE_FMT_U8:
        scaleIntegers<uint8_t, 0, 255>(planes[p], samples, volume, 128);
        break;
      case AV_SAMPLE_FMT_S16:
        scaleIntegers<int16_t, INT16_MIN, INT16_MAX>(planes[p], samples, volume, 0);
        break;
      case AV_SAMPLE_FMT_S32:
        scaleIntegers<int32_t, INT32_MIN, INT32_MAX>(planes[p], samples, volume, 0);
        break;
      case AV_SAMPLE_FMT_FLT:
        scaleFloats<float>(planes[p], samples, volume);
        break;
      case AV_SAMPLE_FMT_DBL:
        scaleFloats<double>(planes[p], samples, volume);
        break;
      default:
        break;  // 64-bit integers: left as they are
    }
  }
}

}  // namespace earmark::transcoder
