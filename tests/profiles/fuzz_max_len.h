// Fuzz targets set their own default -max_len, large enough to reach the
// size bounds of what they parse; a -max_len on the command line wins.
#pragma once

#include <cstring>
#include <string>

inline void fuzzDefaultMaxLen(int* argc, char*** argv, size_t maxLen) {
  static std::string flag;
  static char* args[64];
  for (int i = 0; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  if (*argc >= 63) return;
  flag = "-max_len=" + std::to_string(maxLen);
  for (int i = 0; i < *argc; ++i) args[i] = (*argv)[i];
  args[*argc] = flag.data();
  args[*argc + 1] = nullptr;
  ++*argc;
  *argv = args;
}
