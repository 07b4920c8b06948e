// INI-style reader and the product profile.
//
// The product files lie in one base directory (normally the executable's):
// "zqprofile_r.data" holds the signed product values in section
// "zqprofile_r", "zqver.data" the version in a section named after the
// product. Every lookup opens, reads and closes its file; nothing is cached.
// The base directory is process-wide and not synchronised: set and read it on
// the main thread.
#pragma once

#include <cstddef>
#include <string>

// Capacity of the callers' result buffers for product values; longer values
// are cut to fit.
constexpr size_t kZqValueBufferSize = 256;

// Makes `dir` the base directory when it is neither null nor empty; returns
// the length of the base directory.
int ZqProfilePath(const char* dir);

// With a key: the value of `key` in `section` of the file `path`, copied into
// `out` (capacity `size`); returns its length, or 0 when not found (then
// `out` holds `defaultValue`). With a null key: the key names of the section,
// each followed by a zero byte and the list by one more; returns the total
// length including one zero per name.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* out, size_t size, const char* path);

// The "ver" value of `section` in "zqver.data" (out: at least 256 bytes).
// -1 for a null or empty section, else the value's length (0 when absent).
int ZqVerGetA(const char* section, char* out);
// The verified value of `key` in "zqprofile_r.data" (out: at least 256
// bytes); 0 and an empty text unless the value's signature verifies.
int ZqProfileGetA(const char* key, char* out);
// Wide forms (out: at least 256 wide characters).
int ZqVerGetW(const wchar_t* section, wchar_t* out);
int ZqProfileGetW(const wchar_t* key, wchar_t* out);

// The product's identity, read once from the product files in `dir`.
class CProfile {
 public:
  explicit CProfile(const char* dir);
  std::string GetAppName() const { return m_appName; }
  std::string GetURL() const { return m_url; }
  std::string GetSupportEmail() const { return m_supportEmail; }
  std::string GetVer() const { return m_ver; }

 private:
  std::string m_appName;
  std::string m_url;
  std::string m_supportEmail;
  std::string m_ver;
};
