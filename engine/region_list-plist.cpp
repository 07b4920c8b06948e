/*
 * Keeps the list of shared regions as an XML property list and clears out the regions of processes
 * that are gone. Reading is tolerant: a missing or unparsable file gives no entries, and an
 * unusable item is skipped without losing the rest. Writing builds the whole document in memory
 * and puts it in place with a rename. removeLostRegions joins the two: it reads the list, tests
 * each creator by process ID and start time, unlinks the stale names and writes back what remains.
 */
#include "region_list.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "process_table.h"
#include "shareRegion.h"

namespace earmark::engine {
namespace {
// 1,048,576 bytes. The size from fstat is tested first, and the running total again at each read,
// since the file can grow in between.
constexpr size_t kMaxListBytes = 1 << 20;

// The list file, read only as a regular file (O_NONBLOCK: opening a FIFO
// blocks) of at most kMaxListBytes; empty otherwise.
std::string readListFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return bytes;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<size_t>(st.st_size) <= kMaxListBytes) {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || bytes.size() + static_cast<size_t>(n) > kMaxListBytes) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return bytes;
}

}  // namespace

std::string newRegionName() {
  std::random_device random;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. Two draws
  // fill 64 bits, which print as 16 hex digits plus the terminator.
  const uint64_t part = (uint64_t(random()) << 32) ^ random();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(part));
  return std::string(kRegionPrefix) + std::to_string(getuid()) + "-" + std::to_string(getpid()) +
         "-" + hex;
}

bool creatorAlive(const RegionEntry& entry) {
  if (!processAlive(entry.creator)) return false;
  if (entry.creatorStart == 0) return true;  // listed by an older run: the ID is all there is
  const auto start = processStartTime(entry.creator);
  // A reused ID shows here: listed start 5000, running process started at 9000, so the creator is
  // gone.
  return !start || *start == entry.creatorStart;  // unreadable: assume it is still the creator
}

bool isRegionName(const std::string& name) {
  const std::string prefix = kRegionPrefix;
  // The search starts at 1 to pass over the leading slash; "/earmark-" alone and "/earmark-1/x"
  // are both refused.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find('/', 1) == std::string::npos;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists under
// another user. Zero and negative IDs would address process groups.
bool processAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::vector<RegionEntry> readRegionList(const std::string& path) {
  std::vector<RegionEntry> entries;
  const std::string xml = readListFile(path);
  if (xml.empty()) return entries;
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
      // The string is a copy to be freed here, while the nodes belong to root and go with it.
      char* text = nullptr;
      uint64_t value = 0, started = 0;
      plist_get_string_val(name, &text);
      plist_get_uint_val(pid, &value);
      plist_t start = plist_dict_get_item(item, "start");
      if (start && plist_get_node_type(start) == PLIST_UINT) plist_get_uint_val(start, &started);
      // Only names this engine gives its regions: nothing else is unlinked.
      if (text && isRegionName(text))
        entries.push_back(
            {text, static_cast<pid_t>(value), static_cast<unsigned long long>(started)});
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
    if (e.creatorStart) plist_dict_set_item(item, "start", plist_new_uint(e.creatorStart));
    plist_array_append_item(root, item);
  }
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  plist_free(root);
  if (!xml) return false;
  // Beside the target, so the rename stays within one file system; the process ID keeps two
  // writers apart.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  bool ok = false;
  if (FILE* f = std::fopen(temp.c_str(), "wb")) {
    ok = std::fwrite(xml, 1, length, f) == length;
    // Closing flushes the buffer, so its failure counts too; it stands first so that it runs even
    // after a short write.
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
    // An entry with this process's own ID counts as lost, so this must run before the process
    // lists a region it wants to keep.
    if (creatorAlive(e) && e.creator != getpid()) {
      kept.push_back(e);
      continue;
    }
    if (shareRegion::unlinkName(e.name)) ++removed;
  }
  writeRegionList(path, kept);
  return removed;
}

}  // namespace earmark::engine
