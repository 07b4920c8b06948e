/*
 * Reads small text files whole, setting aside those that are not acceptable text, and replaces
 * them through a temporary file that is renamed over the old one.
 */
#include "TextFile.h"

#include "PropertyList.h"
#include "TextEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// A folder or list file is small; more is not ours.
constexpr size_t kMaxTextFileSize = kPlistMaxFileSize;

// Bytes from 0x80 up pass, so UTF-8 sequences are accepted; a NUL byte is refused.
bool isPlainText(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
  return true;
}

}  // namespace

std::optional<std::string> readTextFile(const std::string& path) {
  std::string bytes;
  const FileRead read = readFileBytes(path, kMaxTextFileSize, &bytes);
  // A missing file returns before keepUnreadable, as there is nothing to set aside.
  if (read == FileRead::Missing) return std::nullopt;
  std::optional<std::string> text;
  if (read == FileRead::Read) text = decodeTextWithBom(bytes);
  if (text && isPlainText(*text)) return text;
  keepUnreadable(path);
  return std::nullopt;
}

bool writeTextFileAtomically(const std::string& path, const std::string& text) {
  // The same folder means the same file system, which rename needs.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // mkstemp creates the file with mode 0600, hence the fchmod. fsync comes before the rename so
  // that the new name never precedes its data.
  const bool ok = written == text.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}
