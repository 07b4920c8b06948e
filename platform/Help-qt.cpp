/*
 * Rebuilds the page's path on each call, so setBundleDir() takes effect.
 */
#include "Help.h"

#include "Bundle.h"
#include "Workspace.h"

namespace platform {

std::string helpBookPath() { return bundleResource("help/index.html"); }

bool openHelpBook() { return openWithDefaultApplication(helpBookPath()); }

}  // namespace platform
