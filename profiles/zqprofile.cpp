#include "zqprofile.h"

#include "product_public_key.h"
#include "wide_text.h"
#include "zqcrpt_util.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kBaseDirSize = 4096;
constexpr size_t kLineSize = 1024;
// Larger than kLineSize, so a value with its signature, which comes from one line buffer, is never
// cut on the way.
constexpr size_t kLookupSize = 2048;
const char kSignedFile[] = "zqprofile_r.data";
const char kSignedSection[] = "zqprofile_r";
const char kVersionFile[] = "zqver.data";

// Starts out empty, in which case the product files are looked for in the current directory.
char g_baseDir[kBaseDirSize];

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Copies `text` (length `length`) into out/size, cutting it to fit; returns the
// number of bytes copied.
size_t copyOut(char* out, size_t size, const char* text, size_t length) {
  if (!out || size == 0) return 0;
  // One byte is kept for the zero: "abcdef" into a size of 5 copies "abcd" and returns 4.
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// Removes the line end: a carriage return as second-last byte cuts there,
// otherwise a final line feed is cut.
void stripLineEnd(char* line) {
  size_t n = std::strlen(line);
  // For "a=1\r\n" n is 5 and line[3] is the carriage return, so one cut removes both end bytes.
  if (n >= 2 && line[n - 2] == '\r') {
    line[n - 2] = '\0';
  } else if (n >= 1 && line[n - 1] == '\n') {
    line[n - 1] = '\0';
  }
}

// True when the line holds "[...]" whose bracketed text equals `header`
// ignoring letter case; text around the brackets does not matter.
bool isHeaderOf(const char* line, const std::string& header) {
  const char* open = std::strchr(line, '[');
  if (!open) return false;
  const char* close = std::strchr(open, ']');
  if (!close) return false;
  // Counts both brackets, as header does. The line "x [App] y" gives 5 and matches "[app]";
  // comparing lengths first keeps "[app2]" from matching.
  size_t length = static_cast<size_t>(close - open) + 1;
  return length == header.size() && strncasecmp(open, header.c_str(), length) == 0;
}

bool isKeyTrim(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string productFilePath(const char* name) {
  std::string path = g_baseDir;
  // "/opt/x" and "/opt/x/" lead to the same path; an empty directory gets no slash, which would
  // point to the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte: "4f" gives 4 << 4 | 15 = 0x4F. Empty text succeeds with no bytes, so
// the caller must test for that. On failure bytes may be partly filled.
bool decodeHex(const char* text, size_t length, std::vector<unsigned char>& bytes) {
  if (length % 2 != 0) return false;
  bytes.resize(length / 2);
  for (size_t i = 0; i < length; i += 2) {
    int hi = hexDigit(text[i]);
    int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

int ZqProfilePath(const char* dir) {
  if (dir && *dir) copyOut(g_baseDir, sizeof g_baseDir, dir, std::strlen(dir));
  // A null or empty dir changes nothing, so such a call just asks for the current length.
  return static_cast<int>(std::strlen(g_baseDir));
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* out, size_t size, const char* path) {
  if (!defaultValue) defaultValue = "";
  // The default goes in first, so the early returns below can leave out as it is.
  copyOut(out, size, defaultValue, std::strlen(defaultValue));
  if (!path) return 0;
  File file(std::fopen(path, "rb"));
  if (!file || !section) return 0;

  const std::string header = std::string("[") + section + "]";
  char line[kLineSize];
  bool found = false;
  while (std::fgets(line, sizeof line, file.get())) {
    // Only the first section with this name is used; reading stops at the next section.
    if (isHeaderOf(line, header)) {
      found = true;
      break;
    }
  }
  if (!found) return 0;

  if (!key) {
    // Key listing: names up to the next section, each with its zero byte.
    if (!out || size == 0) return 0;
    size_t at = 0;
    while (std::fgets(line, sizeof line, file.get())) {
      if (line[0] == '[') break;
      if (line[0] == ';') continue;
      stripLineEnd(line);
      if (line[0] == '\0') continue;
      const char* eq = std::strchr(line, '=');
      // A line without '=' is listed whole. Names are copied untrimmed, unlike in the key lookup
      // below.
      size_t length = eq ? static_cast<size_t>(eq - line) : std::strlen(line);
      // With size 8, "ab" moves at to 3; "cde" then needs 3 + 3 + 2 = 8 and just fits, at becomes
      // 7 and the final zero takes the last byte.
      if (at + length + 2 > size) break;  // keep room for the list's final zero
      std::memcpy(out + at, line, length);
      at += length;
      out[at++] = '\0';
    }
    out[at] = '\0';
    return static_cast<int>(at);
  }

  while (std::fgets(line, sizeof line, file.get())) {
    stripLineEnd(line);
    if (line[0] == '\0') continue;
    if (line[0] == '[') return 0;
    if (line[0] == ';') continue;
    char* eq = std::strchr(line, '=');
    // A line without '=' ends the search, so keys after it are not found, though the listing above
    // would go on.
    if (!eq) return 0;
    const char* keyStart = line;
    const char* keyEnd = eq;
    while (keyStart < keyEnd && isKeyTrim(*keyStart)) ++keyStart;
    while (keyEnd > keyStart && isKeyTrim(keyEnd[-1])) --keyEnd;
    // As large as the line, so the key, which ends before the '=', fits with its zero.
    char keyBuffer[kLineSize];
    size_t keyLength = static_cast<size_t>(keyEnd - keyStart);
    std::memcpy(keyBuffer, keyStart, keyLength);
    keyBuffer[keyLength] = '\0';
    if (strcasecmp(keyBuffer, key) != 0) continue;
    const char* value = eq + 1;
    while (*value && std::isspace(static_cast<unsigned char>(*value))) ++value;
    // The first match wins. A key that is present but empty returns 0 like a missing one, but
    // leaves out empty instead of holding the default. Spaces after the value are kept.
    return static_cast<int>(copyOut(out, size, value, std::strlen(value)));
  }
  return 0;
}

int ZqVerGetA(const char* section, char* out) {
  if (!section || !*section) return -1;
  if (out) out[0] = '\0';
  char value[kLookupSize];
  std::string path = productFilePath(kVersionFile);
  GetPrivateProfileString(section, "ver", "", value, sizeof value, path.c_str());
  size_t length = std::strlen(value);
  // With a null out the full length is returned, otherwise the length after cutting to 255 bytes.
  if (out) length = copyOut(out, kZqValueBufferSize, value, length);
  return static_cast<int>(length);
}

int ZqProfileGetA(const char* key, char* out) {
  if (out) out[0] = '\0';
  if (!key || !*key) return 0;
  char value[kLookupSize];
  std::string path = productFilePath(kSignedFile);
  GetPrivateProfileString(kSignedSection, key, "", value, sizeof value, path.c_str());

  // The stored form is the value, a comma and the signature in hex. The first comma splits them,
  // so a value cannot hold a comma itself.
  char* comma = std::strchr(value, ',');
  if (!comma) return 0;
  *comma = '\0';
  const char* signature = comma + 1;
  std::vector<unsigned char> sigBytes;
  // A space or other stray character after the digits makes the decoding fail, and the value then
  // counts as absent.
  if (!decodeHex(signature, std::strlen(signature), sigBytes) || sigBytes.empty()) return 0;
  size_t valueLength = std::strlen(value);
  if (zqcrpt_check(reinterpret_cast<const unsigned char*>(value), valueLength, sigBytes.data(),
                   sigBytes.size(), kProductPublicKey, kProductPublicKeySize) < 0)
    return 0;
  // Cut only after the check, because the signature covers the whole value.
  if (out) valueLength = copyOut(out, kZqValueBufferSize, value, valueLength);
  return static_cast<int>(valueLength);
}

namespace {

// The wide form of a product lookup: narrow the name, look it up into a
// 1024-byte buffer, widen a found value into out.
int wideLookup(int (*narrowLookup)(const char*, char*), const wchar_t* name, wchar_t* out) {
  CW2AEX narrow(name);
  char value[1024];
  int result = narrowLookup(narrow, value);
  // For a result of 0 or -1 out is not written, so callers must look at the result or clear out
  // beforehand.
  if (result > 0 && out) {
    CA2WEX wide(value);
    std::wcsncpy(out, wide, kZqValueBufferSize - 1);
    // wcsncpy adds no zero when the text fills the room it was given.
    out[kZqValueBufferSize - 1] = L'\0';
  }
  return result;
}

}  // namespace

int ZqVerGetW(const wchar_t* section, wchar_t* out) { return wideLookup(ZqVerGetA, section, out); }

int ZqProfileGetW(const wchar_t* key, wchar_t* out) { return wideLookup(ZqProfileGetA, key, out); }

CProfile::CProfile(const char* dir) {
  ZqProfilePath(dir);
  char buffer[kZqValueBufferSize];
  // The results need no check, as a failed lookup leaves an empty text in buffer.
  ZqProfileGetA("app", buffer);
  m_appName = buffer;
  ZqProfileGetA("url", buffer);
  m_url = buffer;
  ZqProfileGetA("support_email", buffer);
  m_supportEmail = buffer;
  // With an empty app name ZqVerGetA returns -1 without writing to buffer, and the support address
  // would otherwise end up as the version.
  buffer[0] = '\0';
  // The app name is the section name in the version file, so it has to be read first.
  ZqVerGetA(m_appName.c_str(), buffer);
  m_ver = buffer;
}
