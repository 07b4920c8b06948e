/*
 * Loads a sink and a source on its monitor through pactl, then starts the tone program with its
 * output directed to that sink. The constructor does not stop at a failed step; ready() tells
 * afterwards whether the source and the tone both exist. Teardown stops the player first, then
 * unloads the source and the sink.
 */
#include "tone_input.h"

#include "app_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace shelltest {

ToneFedInput::ToneFedInput(const std::string& name, const std::string& description)
    : m_source(name + "_in") {
  const std::string sink = name + "_tone";
  const std::string sinkArg = "sink_name=" + sink;
  const std::string sinkProps = "sink_properties=device.description=" + description + "Tone";
  m_sinkModule = pactl({"load-module", "module-null-sink", sinkArg.c_str(), sinkProps.c_str()});
  const std::string master = "master=" + sink + ".monitor";
  const std::string sourceArg = "source_name=" + m_source;
  const std::string sourceProps = "source_properties=device.description=" + description;
  m_remap = pactl({"load-module", "module-remap-source", master.c_str(), sourceArg.c_str(),
                   sourceProps.c_str()});
  // Placed ahead of the inherited entries because glibc's getenv() returns the first match.
  std::vector<std::string> env{"PULSE_SINK=" + sink};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(TONE_PROGRAM), const_cast<char*>("--seconds"),
                  const_cast<char*>("120"), nullptr};
  // After a failed spawn the pid is unspecified, so it is reset for the destructor's test.
  if (posix_spawn(&m_tone, TONE_PROGRAM, nullptr, nullptr, argv, envp.data()) != 0) m_tone = -1;
}

ToneFedInput::~ToneFedInput() {
  if (m_tone > 0) {
    kill(m_tone, SIGTERM);
    waitpid(m_tone, nullptr, 0);
  }
  unplug();
  if (!m_sinkModule.empty()) pactl({"unload-module", m_sinkModule.c_str()});
}

void ToneFedInput::unplug() {
  if (!m_remap.empty()) pactl({"unload-module", m_remap.c_str()});
  // Clearing the index makes the destructor's later call do nothing.
  m_remap.clear();
}

}  // namespace shelltest
