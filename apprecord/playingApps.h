// The applications playing sound now, as "Add Application…" offers them:
// the server's playback streams grouped by application and matched to their
// desktop entries, Earmark's own streams left out.
#pragma once

#include "PlaybackStreams.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// An installed desktop entry, as far as matching needs it.
struct desktopEntryInfo {
  std::string path;
  std::string id;       // desktop file ID without ".desktop" ("org.gnome.Totem")
  std::string name;     // Name
  std::string icon;     // Icon, as written
  std::string program;  // base name of the Exec line's program ("env VAR=1" skipped)
  std::string wmClass;  // StartupWMClass
  bool hidden = false;  // NoDisplay: matched after the others
};

// The entries of the applications folders of XDG_DATA_HOME and XDG_DATA_DIRS
// (an ID found twice: the first folder's), those of Type=Application that are
// not Hidden, with NoDisplay ones last.
std::vector<desktopEntryInfo> installedDesktopEntries();
// One entry's text read as above; false when it is no application.
bool parseDesktopEntry(const std::string& text, desktopEntryInfo& entry);

// One application on offer.
struct playingApp {
  std::string path;      // what is added: its desktop entry, else its program
  std::string name;      // shown
  std::string iconFile;  // empty: the generic icon
  bool desktopEntry = false;
};

// Where a process's program is (/proc/PID/exe); empty when it cannot be read.
using executableLookup = std::function<std::string(pid_t)>;

// The playing applications, by name: streams corked by their application,
// made by a server module, or played by process `self` are left out; each
// stream is matched to an entry by application.id (its desktop file ID), then
// the program of Exec, then StartupWMClass (the program or the name); a
// stream matching none offers its program (its process's executable, else
// the binary found in PATH), and one whose program cannot be found is left
// out. Streams of one application give one offer.
std::vector<playingApp> playingApplications(const std::vector<earmark::PlaybackStream>& streams,
                                            const std::vector<desktopEntryInfo>& entries,
                                            pid_t self, const executableLookup& executableOf);

// /proc/PID/exe of a process of this user.
std::string processExecutable(pid_t pid);
