// Fuzzes the profile loader, then saves and reloads what it read.
#include "zqmediaprofiles.h"
#include "zqmediaprofiles_xml.h"

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_max_len.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Stays empty when no temporary folder could be made; the save and reload step is then skipped.
std::wstring g_saved;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzDefaultMaxLen(argc, argv, 65536);
  char dir[] = "/tmp/fuzz-mediaprofile-XXXXXX";
  if (mkdtemp(dir)) {
    std::string path = std::string(dir) + "/saved.xml";
    // Widening byte by byte is enough here, as the path is plain ASCII.
    g_saved.assign(path.begin(), path.end());
  }
  return 0;
}

// Input the parser refuses ends the run early. Anything it accepts must survive the lookups, a
// save to the one reused file and a reload into a fresh set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zq_mediaprofileset set;
  if (!zq_load_profileset_xml(set, reinterpret_cast<const char*>(data), size)) return 0;
  // Exercise the lookups the windows use on whatever was read.
  for (const auto& entry : set.acodec_params) {
    const wchar_t* codec = entry.second.get_value(L"codec");
    for (const auto& bits : entry.second.sample_fmts)
      for (const auto& rate : bits.second)
        set.find_audio_channels(codec, bits.first.c_str(), rate.first.c_str());
  }
  for (const auto& entry : set.profiles) {
    zq_mediaprofile copy;
    set.clone_profile(entry.first.c_str(), copy);
    set.find_profile(entry.second.get_value(L"name"), true);
  }
  if (g_saved.empty() || !set.save(g_saved.c_str())) return 0;
  zq_mediaprofileset again;
  if (!again.load(g_saved.c_str())) std::abort();  // whatever we write must read back
  // The profile count must match exactly, while the main entries may shrink on the way through the
  // file but never grow.
  if (again.profiles.size() != set.profiles.size() || again.main_info.size() > set.main_info.size())
    std::abort();
  return 0;
}
