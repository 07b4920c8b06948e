/*
 * Runs the output format window on wide copies of the caller's strings and converts the choice
 * back only after OK.
 */
#include "PreferenceLink.h"

#include "PreferenceController.h"
#include "wide_text.h"

bool chooseOutputFormat(const zq_formattable& profiles, std::string& format, std::string& guid,
                        QWidget* parent) {
  std::wstring wideFormat = static_cast<const wchar_t*>(CA2WEX(format.c_str()));
  std::wstring wideGuid = static_cast<const wchar_t*>(CA2WEX(guid.c_str()));
  // Returning here leaves the caller's strings untouched.
  if (!PreferenceController::chooseFormat(&profiles, wideFormat, wideGuid, parent)) return false;
  format = std::string(CW2AEX(wideFormat.c_str()));
  guid = std::string(CW2AEX(wideGuid.c_str()));
  return true;
}
