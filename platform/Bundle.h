// The app folder: the executable with the encoder program, the product files,
// mediaprofiles/ and the resources (strings/, help/) beside it.
#pragma once
#include <string>

namespace platform {

// Folder of the running executable (from /proc/self/exe), unless replaced.
std::string bundleDir();
// Replaces the folder; test binaries point it at the built app folder.
void setBundleDir(const std::string& dir);
// bundleDir() joined with a relative path.
std::string bundleResource(const std::string& relative);

}  // namespace platform
