#include "region_list.h"

#include <plist/plist.h>

#include <signal.h>
#include "shareRegion.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace earmark::engine {
namespace {
constexpr size_t kMaxListBytes = 1 << 20;
}

bool isRegionName(const std::string& name) {
  const std::string prefix = kRegionPrefix;
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find('/', 1) == std::string::npos;
}

bool processAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::vector<RegionEntry> readRegionList(const std::string& path) {
  std::vector<RegionEntry> entries;
  std::ifstream in(path, std::ios::binary);
  if (!in) return entries;
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (xml.empty() || xml.size() > kMaxListBytes) return entries;
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  if (!root) return entries;
  if (plist_get_node_type(root) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(root); ++i) {
      plist_t item = plist_array_get_item(root, i);
      if (plist_get_node_type(item) != PLIST_DICT) continue;
      plist_t name = plist_dict_get_item(item, "name");
      plist_t pid = plist_dict_get_item(item, "pid");
      if (!name || plist_get_node_type(name) != PLIST_STRING || !pid ||
          plist_get_node_type(pid) != PLIST_UINT)
        continue;
      char* text = nullptr;
      uint64_t value = 0;
      plist_get_string_val(name, &text);
      plist_get_uint_val(pid, &value);
      // Only names this engine gives its regions: nothing else is unlinked.
      if (text && isRegionName(text)) entries.push_back({text, static_cast<pid_t>(value)});
      free(text);
    }
  }
  plist_free(root);
  return entries;
}

bool writeRegionList(const std::string& path, const std::vector<RegionEntry>& entries) {
  plist_t root = plist_new_array();
  for (const RegionEntry& e : entries) {
    plist_t item = plist_new_dict();
    plist_dict_set_item(item, "name", plist_new_string(e.name.c_str()));
    plist_dict_set_item(item, "pid", plist_new_uint(static_cast<uint64_t>(e.creator)));
    plist_array_append_item(root, item);
  }
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  plist_free(root);
  if (!xml) return false;
  std::string temp = path + ".tmp" + std::to_string(getpid());
  bool ok = false;
  if (FILE* f = std::fopen(temp.c_str(), "wb")) {
    ok = std::fwrite(xml, 1, length, f) == length;
    ok = (std::fclose(f) == 0) && ok;
  }
  free(xml);
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

int removeLostRegions(const std::string& path) {
  std::vector<RegionEntry> kept;
  int removed = 0;
  for (const RegionEntry& e : readRegionList(path)) {
    if (processAlive(e.creator) && e.creator != getpid()) {
      kept.push_back(e);
      continue;
    }
    if (shareRegion::unlinkName(e.name)) ++removed;
  }
  writeRegionList(path, kept);
  return removed;
}

}  // namespace earmark::engine
