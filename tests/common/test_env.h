// Helpers shared by the test binaries.
#pragma once
#include <string>
#include <vector>

namespace earmark::test {

// Root of the source tree (EARMARK_SOURCE_DIR), for shipped resources.
std::string sourceDir();
// Folder where the build places the app (executable, encoder, resources).
std::string appDir();
// The current test case's private folder; HOME and the XDG folders live in it
// and it is removed when the test case ends.
std::string caseDir();
// Context switches (voluntary and not) of this process's threads named `name`:
// how often they woke.
long threadSwitches(const std::string& name);
// Runs a shell-free command (argv) and returns its exit status, -1 on spawn failure.
int runCommand(const char* const argv[], std::string* output = nullptr);
// True when the named program is on PATH.
bool haveProgram(const char* name);
// The private audio server of scripts/with-services: "kill" (SIGKILL, as a
// crashing server goes; returns once its processes are gone), "start" (returns
// once it answers), "stop" or "check". False when not run under with-services
// or the action failed. A test that kills it and ends before starting it again
// gets it started; a binary that restarted it fails when, at its end, the
// server no longer runs.
bool haveAudioServerControl();
bool audioServer(const char* action);
// The client index of each record stream of this process called mediaName
// (pactl list source-outputs), in the server's order.
std::vector<std::string> recordStreamClients(const std::string& mediaName);
// The server's record streams in full, for a failure's message.
std::string recordStreamsReport();

}  // namespace earmark::test
