/*
 * Turns an application path into a program to run and its arguments. For a desktop entry,
 * resolveAppProgram reads the text, desktopEntryExec picks the Exec value and resolves its string
 * escapes, and splitExecLine then applies the quoting rules; any other file becomes a single-word
 * command. Both ways end in findExecutable, and a step that finds nothing ends the whole
 * resolution with nothing. No state is kept between calls.
 */
#include "app_program.h"

#include "process_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace earmark::engine {
namespace {

// The file type is checked as well because directories usually pass the X_OK test too.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// For example, "my app" --x=%f 50%% gives three words: my app, --x= and 50%.
std::optional<std::vector<std::string>> splitExecLine(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        word += exec[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '"') {
      // Marking the word as begun here lets an empty pair of quotes count as an empty argument.
      // The closing quote does not end the word, so a"b c"d stays one word.
      quoted = inWord = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      char code = exec[++i];
      // A field code standing alone leaves inWord false and so adds no empty argument. A single %
      // at the very end is kept as it is.
      if (code == '%') {
        word += '%';
        inWord = true;
      }
      // Any other field code expands to nothing: no files or URLs are passed.
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) words.push_back(word);
  if (words.empty()) return std::nullopt;
  return words;
}

std::optional<std::string> desktopEntryExec(const std::string& entryText) {
  std::istringstream in(entryText);
  std::string line;
  bool inEntryGroup = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as those of desktop actions, can have an Exec key of their own, which
      // must not be taken.
      inEntryGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntryGroup) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || trim(line.substr(0, eq)) != "Exec") continue;
    // This is the first of two unescaping passes: four backslashes inside quotes in the file
    // become two here and one in splitExecLine.
    std::string raw = trim(line.substr(eq + 1)), value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        value += raw[i];
        continue;
      }
      switch (raw[++i]) {
        case 's':
          value += ' ';
          break;
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case '\\':
          value += '\\';
          break;
        default:
          value += '\\';
          value += raw[i];
          break;  // left for the Exec quoting rules
      }
    }
    // The first Exec key wins. An empty value is returned too, and splitExecLine then refuses it.
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> findExecutable(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop. Empty entries are skipped, not
  // read as the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<AppProgram> resolveAppProgram(const std::string& appPath) {
  struct stat st;
  if (appPath.empty() || stat(appPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  AppProgram program;
  if (endsWith(appPath, ".desktop")) {
    std::ifstream in(appPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto exec = desktopEntryExec(text);
    if (!exec) return std::nullopt;
    auto words = splitExecLine(*exec);
    if (!words) return std::nullopt;
    program.argv = *words;
  } else {
    program.argv = {appPath};
  }
  // argv[0] exists in both cases, since splitExecLine does not return an empty list; an empty
  // first word is refused by findExecutable.
  auto executable = findExecutable(program.argv[0]);
  if (!executable) return std::nullopt;
  program.executable = *executable;
  program.programName = baseName(program.argv[0]);
  return program;
}

}  // namespace earmark::engine
