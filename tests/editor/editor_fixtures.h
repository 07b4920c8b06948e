// Media made by the editor's tests, and a measure of what an output holds.
#pragma once

#include <string>

namespace edtest {

// Ten seconds of 2 s tone segments at 300, 500, 700, 900 and 1100 Hz,
// encoded by the extension's default encoder plus `extra` options.
std::string makeSegments(const std::string& name, const std::string& extra = "");
// The frequency of the tone between `fromMs` and `toMs` of a file, from its
// zero crossings; -1 when the file cannot be decoded.
double toneFrequency(const std::string& path, int64_t fromMs, int64_t toMs);

}  // namespace edtest
