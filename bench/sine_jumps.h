// A recorded sine, checked for discontinuities: a lost or repeated stretch of
// samples is a jump larger than the sine's steepest step. Jumps into silence
// are told apart: the application's own underrun (the sine goes on late)
// against audio the capture lost and filled with silence (the sine keeps time).
#pragma once

#include <string>
#include <vector>

namespace earmark::bench {

// The file decoded by ffmpeg to one channel of 48 kHz floats.
std::vector<float> decodeMono48k(const std::string& file);

// Prints "LABEL: S s of F Hz, N discontinuities" and a line per jump; returns N.
// Leading and trailing silence are left out.
int reportSineJumps(const std::string& label, const std::vector<float>& audio, double frequency);

}  // namespace earmark::bench
