// The shared regions this user's engines created, kept in a property-list
// file so that a later run can remove the regions of runs that are gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace earmark::engine {

struct RegionEntry {
  std::string name;  // as given to shm_open, with its leading "/"
  pid_t creator = 0;
  unsigned long long creatorStart = 0;  // the creator's start time; 0 in lists of older runs
};

// Every region name starts so: "/earmark-UID-PID-RANDOM". The random part
// keeps the name from being guessed (and taken) before the engine creates it.
inline constexpr const char* kRegionPrefix = "/earmark-";
bool isRegionName(const std::string& name);
// A new name for this process's region, with a fresh random part.
std::string newRegionName();

// Entries of the file; none when it is missing or not a list of regions.
std::vector<RegionEntry> readRegionList(const std::string& path);
// Replaces the file atomically; false when it cannot be written.
bool writeRegionList(const std::string& path, const std::vector<RegionEntry>& entries);

// Unlinks the listed regions whose creator is gone (no process with its ID
// and start time runs) and rewrites the list without them. Returns how many
// were removed.
int removeLostRegions(const std::string& path);

// True when a process with that ID exists.
bool processAlive(pid_t pid);
// True while the entry's creator runs: its ID, and its start time when listed.
bool creatorAlive(const RegionEntry& entry);

}  // namespace earmark::engine
