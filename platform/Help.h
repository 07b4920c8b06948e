// The help book: help/index.html of the app folder, shown in the browser.
#pragma once
#include <string>

namespace platform {

std::string helpBookPath();
// False when the page is missing or no browser could be asked.
bool openHelpBook();

}  // namespace platform
