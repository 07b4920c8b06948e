// The mixer's one operation on a record's bytes. It belongs to the capture
// side (earmark_capture), not to the region: the encoders never mix.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sendData.h"
#include "unalignedAccess.h"

namespace {

inline float clip1(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

}  // namespace

bool audioBuffer::MixFloatAudio(const audioBuffer& other, bool longer) {
  if (m_dataCount == 0) {
    if (other.m_dataCount == 0) return true;
    return addData(other.m_dataCount, other.m_data, true);
  }
  const uint32_t mine = m_dataCount, theirs = other.m_dataCount;
  const uint32_t length = longer ? std::max(mine, theirs) : std::min(mine, theirs);
  if (length > mine) {
    auto* grown = static_cast<unsigned char*>(std::realloc(m_data, length));
    if (!grown) return false;
    std::memset(grown + mine, 0, length - mine);
    m_data = grown;
  }
  const uint32_t samples = length / 4;
  for (uint32_t i = 0; i < samples; ++i) {
    const size_t at = size_t(i) * 4;
    float a = loadUnaligned<float>(m_data + at);
    const float b = at + 4 <= theirs ? loadUnaligned<float>(other.m_data + at) : 0.0f;
    storeUnaligned(m_data + at, clip1(a + b));
  }
  // A partial trailing sample is kept from whichever side has it.
  for (uint32_t at = samples * 4; at < length; ++at)
    if (at >= mine && at < theirs) m_data[at] = other.m_data[at];
  m_dataCount = length;
  return true;
}
