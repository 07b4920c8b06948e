// Installs the Qt backends of the platform interfaces that are chosen at run
// time (the alert presenter). Call once, after the QApplication exists.
#pragma once

namespace earmark {

void installQtPlatform();

}  // namespace earmark
