// Hand-offs to the desktop that tell the user when they fail: each kind names
// its target in the alert (texts from table "status"). Main thread only.
#pragma once
#include <string>

enum class HandOffKind {
  HelpPage,    // the help page in the browser
  WebPage,     // the product's web page
  Mail,        // a mailto: address
  RevealFile,  // a file or folder shown in the file manager
  OpenFolder,  // a folder opened in the file manager
  PlayFile,    // a recording opened in its default player
};

// False at once when the target is refused (nothing at the path, a foreign
// address): the caller says why. Later failures of the opener are alerted.
bool handOff(HandOffKind kind, const std::string& target);
// The alert text for a failed hand-off of that kind.
std::string handOffFailureText(HandOffKind kind, const std::string& target);
