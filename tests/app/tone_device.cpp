#include "tone_device.h"

#include "app_fixture.h"
#include "test_env.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace shelltest {

std::vector<float> decode(const std::string& file) {
  const char* argv[] = {"ffmpeg", "-v", "error", "-i",    file.c_str(), "-f",   "f32le",
                        "-ac",    "1",  "-ar",   "48000", "-",          nullptr};
  std::string out;
  if (earmark::test::runCommand(argv, &out) != 0) return {};
  std::vector<float> samples(out.size() / sizeof(float));
  std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
  return samples;
}

double powerShare(const std::vector<float>& s, double hz) {
  if (s.empty()) return 0;
  const double k = 2 * std::cos(2 * M_PI * hz / 48000.0);
  double a = 0, b = 0, total = 0;
  for (float v : s) {
    const double c = v + k * a - b;
    b = a;
    a = c;
    total += double(v) * v;
  }
  const double tone = a * a + b * b - k * a * b;
  return total > 0 ? 2 * tone / (double(s.size()) * total) : 0;
}

ToneDevice::ToneDevice(const std::string& name, const std::string& title, double frequency)
    : m_name(name), m_title(title), m_sinkName(name + "_feed"), m_silent(frequency <= 0) {
  const std::string sinkArg = "sink_name=" + m_sinkName;
  const std::string sinkProps = "sink_properties=device.description=" + outputTitle();
  m_sink =
      pactl({"load-module", "module-null-sink", sinkArg.c_str(), "rate=48000", sinkProps.c_str()});
  if (m_sink.empty()) return;
  const std::string master = "master=" + m_sinkName + ".monitor";
  const std::string sourceArg = "source_name=" + name;
  const std::string props = "source_properties=device.description=" + title;
  m_source = pactl(
      {"load-module", "module-remap-source", master.c_str(), sourceArg.c_str(), props.c_str()});
  if (frequency <= 0) return;  // a silent device
  // The tone plays on the feed sink only (PULSE_SINK), for longer than any test.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PULSE_SINK=", 11) != 0) env.emplace_back(*e);
  env.push_back("PULSE_SINK=" + m_sinkName);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string freq = std::to_string(frequency);
  const char* argv[] = {TONE_PROGRAM, "--seconds", "600", "--freq", freq.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, TONE_PROGRAM, nullptr, nullptr, const_cast<char* const*>(argv),
                  envp.data()) == 0)
    m_tone = pid;
}

ToneDevice::~ToneDevice() {
  // The test matters: kill() with -1 would signal every process it may reach.
  if (m_tone > 0) {
    kill(m_tone, SIGTERM);
    waitpid(m_tone, nullptr, 0);
  }
  unplug();
  if (!m_sink.empty()) pactl({"unload-module", m_sink.c_str()});
}

void ToneDevice::unplug() {
  if (m_source.empty()) return;
  pactl({"unload-module", m_source.c_str()});
  m_source.clear();
}

double ToneDevice::volume() const {
  // "Volume: front-left: 32768 /  50% / -18.06 dB, ..."
  const std::string out = pactl({"get-source-volume", m_name.c_str()});
  // For "front-left: 32768 / 50%" strtod stops at the slash and the result is 32768 / 65536 = 0.5.
  // Without "front-left" both searches give npos, hence -1.
  const size_t colon = out.find(':', out.find("front-left"));
  if (colon == std::string::npos) return -1;
  return std::strtod(out.c_str() + colon + 1, nullptr) / 65536.0;
}

void ToneDevice::setVolume(double linear) const {
  // Adding 0.5 rounds to the nearest step: 0.3 gives 19660.8, sent as 19661.
  const std::string value = std::to_string(static_cast<long>(linear * 65536.0 + 0.5));
  pactl({"set-source-volume", m_name.c_str(), value.c_str()});
}

}  // namespace shelltest
