#include "encoder_alias.h"

#include <cstring>

namespace {

struct EncoderAlias {
  const char* name;
  const char* standIn;
};

// Names of external encoder libraries not built into Debian's FFmpeg 5.1.
// AMR-NB has no encoder here at all, so "libopencore_amrnb" has no entry.
constexpr EncoderAlias kEncoderAliases[] = {
    {"libfaac", "aac"},
    {"libvo_aacenc", "aac"},
    {"libfdk_aac", "aac"},
    {"libaacplus", "aac"},
};

}  // namespace

extern "C" const char* zq_encoder_alias(const char* name) {
  if (!name) return nullptr;
  for (const EncoderAlias& alias : kEncoderAliases)
    if (std::strcmp(alias.name, name) == 0) return alias.standIn;
  return name;
}
