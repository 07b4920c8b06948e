// An input that keeps time on both servers: a null sink fed by the tone
// program, and a remap source on the sink's monitor as the device (a sink's
// monitor delivers in real time only while something plays into the sink).
#pragma once

#include <sys/types.h>

#include <string>

namespace shelltest {

class ToneFedInput {
 public:
  // Sink "<name>_tone", source "<name>_in" described as `description`.
  ToneFedInput(const std::string& name, const std::string& description);
  ~ToneFedInput();
  ToneFedInput(const ToneFedInput&) = delete;
  ToneFedInput& operator=(const ToneFedInput&) = delete;

  bool ready() const { return !m_remap.empty() && m_tone > 0; }
  const std::string& source() const { return m_source; }
  // Takes the source away, as an unplugged device.
  void unplug();

 private:
  std::string m_source, m_sinkModule, m_remap;
  pid_t m_tone = -1;
};

}  // namespace shelltest
