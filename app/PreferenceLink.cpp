#include "PreferenceLink.h"

// The output format window comes with the profile windows; until then the
// button opens nothing and the item keeps its format.
bool chooseOutputFormat(const zq_formattable&, std::string&, std::string&, QWidget*) { return false; }
