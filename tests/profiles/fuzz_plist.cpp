// Fuzzes the property-list store: parse, write back, parse again.
#include "PropertyList.h"

#include "fuzz_max_len.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Inputs up to just past the 1 MiB bound, so the size guard is reached.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzDefaultMaxLen(argc, argv, kPlistMaxFileSize + 64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = plistFromXml(reinterpret_cast<const char*>(data), size);
  if (!value) return 0;
  std::string xml = plistToXml(*value);
  if (xml.empty()) return 0;  // e.g. a lone None
  auto again = plistFromXml(xml.data(), xml.size());
  if (!again) std::abort();  // whatever we write must read back
  return 0;
}
