// What an application of the list is on Linux: a desktop entry (Name, Exec,
// Icon) or an executable file. "Is an application" is the engine's own rule
// (app_program.h), so what Add accepts the engine can load.
#pragma once

#include "appItem.h"

#include <optional>
#include <string>
#include <vector>

// Nothing when the path is no application (a desktop entry whose program is
// not found, a file that cannot run, a folder).
std::optional<appBundle> readAppBundle(const std::string& path);

// An icon name of a desktop entry as a file: an absolute path as it is, else
// the theme's png (largest first, hicolor) or svg, then the pixmaps folders.
std::string resolveIconFile(const std::string& icon);

// The desktop entries of the default web browser, music player and video
// player (xdg-mime), those that exist, without repeats.
std::vector<std::string> defaultApplicationEntries();

// The value of a key in the "[Desktop Entry]" group of a desktop entry's text
// (no localised variant); empty when it has none.
std::string desktopEntryValue(const std::string& text, const std::string& key);

// XDG_DATA_HOME, then XDG_DATA_DIRS (their defaults when unset), in that order.
std::vector<std::string> xdgDataDirs();

// A desktop file ID ("firefox.desktop") found in the applications folders of
// XDG_DATA_HOME and XDG_DATA_DIRS; empty when none has it.
std::string findDesktopEntry(const std::string& desktopID);
