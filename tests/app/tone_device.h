// An input device that keeps time on PulseAudio and PipeWire: a non-default
// null sink (an output, titled outputTitle()) that the test tone program plays
// on (a 0.5 amplitude sine, -6 dBFS), and a remap source on that sink's
// monitor as the device. Unplugging unloads the remap source.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace shelltest {

// Mono 48 kHz samples of a file, decoded by the FFmpeg command-line tool (an oracle).
std::vector<float> decode(const std::string& file);
// Share of the signal's power at `hz` (Goertzel), 0..1.
double powerShare(const std::vector<float>& samples, double hz);

class ToneDevice {
 public:
  // `name` is the source name; the device's description (its menu title) is
  // `title`. A frequency of 0 gives a silent device.
  ToneDevice(const std::string& name, const std::string& title, double frequency = 440.0);
  ~ToneDevice();
  ToneDevice(const ToneDevice&) = delete;
  ToneDevice& operator=(const ToneDevice&) = delete;

  bool ok() const { return !m_source.empty() && (m_tone > 0 || m_silent); }
  const std::string& name() const { return m_name; }
  const std::string& title() const { return m_title; }
  // The description of the output the tone plays on.
  std::string outputTitle() const { return m_title + "Output"; }
  // Unloads the remap source: the device goes away.
  void unplug();
  // The source's volume (0..1 of PA_VOLUME_NORM, first channel) and setting it, through pactl.
  double volume() const;
  void setVolume(double linear) const;

 private:
  std::string m_name, m_title, m_sinkName;
  std::string m_sink, m_source;  // module indices
  pid_t m_tone = -1;
  bool m_silent = false;
};

}  // namespace shelltest
