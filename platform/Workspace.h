// The desktop's file manager and default applications.
#pragma once
#include <string>

namespace earmark {

// Shows the file or folder selected in the file manager (FileManager1 over
// D-Bus; without one, the containing folder through xdg-open). False when
// nothing exists at the path or no file manager could be asked.
bool revealInFileManager(const std::string& path);
// Opens an existing file or folder with its default application.
bool openWithDefaultApplication(const std::string& path);
// Opens a URL (http, https, mailto, file) in the default program.
bool openURL(const std::string& url);

}  // namespace earmark
