// Feeds arbitrary bytes to the description reader.
#include "mulsrc_description.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mulsrc_description d;
  mulsrc_parse_description(reinterpret_cast<const char*>(data), size, &d);
  return 0;
}
