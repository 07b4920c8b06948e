// Fuzzes the INI reader: value lookups and key listings over arbitrary file
// contents, through the same file interface the product files use.
#include "zqprofile.h"

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_max_len.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
int g_fd = -1;
std::string g_path;
}  // namespace

// Inputs large enough to hold many lines longer than the 1024-byte line buffer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzDefaultMaxLen(argc, argv, 16384);
  g_fd = memfd_create("ini", 0);
  g_path = "/proc/self/fd/" + std::to_string(g_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_fd < 0 || size < 1) return 0;
  // The first byte picks the section and key to look for.
  const char* sections[] = {"s", "zqprofile_r", "Earmark", ""};
  const char* keys[] = {"k", "app", "ver", nullptr};
  uint8_t pick = data[0];
  ++data;
  --size;
  if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size))
    return 0;

  char out[2048];
  GetPrivateProfileString(sections[pick & 3], keys[(pick >> 2) & 3], "d", out, sizeof out,
                          g_path.c_str());
  char small[17];
  GetPrivateProfileString(sections[pick & 3], nullptr, "", small, sizeof small, g_path.c_str());
  return 0;
}
