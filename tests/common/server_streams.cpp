// What the test services' audio server says of its streams.
#include <sstream>

#include "test_env.h"

namespace earmark::test {

std::vector<std::string> recordStreamClients(const std::string& mediaName) {
  const char* list[] = {"pactl", "list", "source-outputs", nullptr};
  std::string text;
  if (runCommand(list, &text) != 0) return {};
  std::vector<std::string> clients;
  std::string client;
  const std::string named = "media.name = \"" + mediaName + "\"";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    line = line.substr(at);
    if (line.rfind("Source Output #", 0) == 0) client.clear();
    else if (line.rfind("Client: ", 0) == 0) client = line.substr(8);
    else if (line == named) clients.push_back(client);
  }
  return clients;
}

}  // namespace earmark::test
