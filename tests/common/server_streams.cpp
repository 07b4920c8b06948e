// What the test services' audio server says of its streams.
#include <unistd.h>

#include <sstream>

#include "test_env.h"

namespace earmark::test {

namespace {

bool listSourceOutputs(std::string* text) {
  const char* list[] = {"pactl", "list", "source-outputs", nullptr};
  // A missing pactl gives -1 here, so it is reported like a failed listing.
  return runCommand(list, text) == 0;
}

}  // namespace

std::string recordStreamsReport() {
  std::string text;
  return listSourceOutputs(&text) ? text : "(pactl list source-outputs failed)";
}

std::vector<std::string> recordStreamClients(const std::string& mediaName) {
  std::string text;
  // A failed listing looks the same to the caller as having no streams; recordStreamsReport tells
  // the two apart.
  if (!listSourceOutputs(&text)) return {};
  // Other test binaries may record from the same server at the same time.
  const std::string named = "media.name = \"" + mediaName + "\"";
  const std::string ours = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  std::vector<std::string> clients;
  std::string client;
  bool isNamed = false, isOurs = false;
  // A stream's properties follow its Client line, so whether it matches is known only when the
  // next stream begins. The call at the first header adds nothing, as both flags are still false.
  auto endOfStream = [&] {
    if (isNamed && isOurs) clients.push_back(client);
    client.clear();
    isNamed = isOurs = false;
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    // The indentation is removed so that properties can be compared as whole lines; process 12
    // then does not match 123.
    line = line.substr(at);
    if (line.rfind("Source Output #", 0) == 0)
      endOfStream();
    else if (line.rfind("Client: ", 0) == 0)
      client = line.substr(8);
    else if (line == named)
      isNamed = true;
    else if (line == ours)
      isOurs = true;
  }
  // The last stream has no header after it to close it.
  endOfStream();
  return clients;
}

}  // namespace earmark::test
