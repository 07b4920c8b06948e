#include "PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Date shares m_real with Real, and only the type tag tells them apart; toReal therefore does not
// return a date.
PlistValue PlistValue::date(double unixSeconds) {
  PlistValue v;
  v.m_type = Type::Date;
  v.m_real = unixSeconds;
  return v;
}

PlistValue PlistValue::data(std::vector<uint8_t> bytes) {
  PlistValue v;
  v.m_type = Type::Data;
  v.m_data = std::move(bytes);
  return v;
}

bool PlistValue::toBool(bool fallback) const {
  return m_type == Type::Bool ? m_int != 0 : fallback;
}

int64_t PlistValue::toInteger(int64_t fallback) const {
  switch (m_type) {
    case Type::Integer:
    case Type::Bool:
      return m_int;
    case Type::Real:
      // int64_t ends near 9.223e18, and casting a double beyond it is undefined, so the limit sits
      // just below. -2.7 gives -2.
      if (std::isfinite(m_real) && std::fabs(m_real) < 9.2e18) return static_cast<int64_t>(m_real);
      return fallback;
    default:
      return fallback;
  }
}

double PlistValue::toReal(double fallback) const {
  if (m_type == Type::Real) return m_real;
  // A Bool gets the fallback here, although toInteger accepts it.
  if (m_type == Type::Integer) return static_cast<double>(m_int);
  return fallback;
}

std::string PlistValue::toString(const std::string& fallback) const {
  return m_type == Type::String ? m_text : fallback;
}

double PlistValue::toDate(double fallback) const {
  return m_type == Type::Date ? m_real : fallback;
}

const PlistValue& PlistValue::operator[](const std::string& key) const {
  // Shared by failed lookups, so the returned reference stays valid and chained lookups through
  // absent keys end in None. Nothing is inserted.
  static const PlistValue kNone;
  if (m_type != Type::Dict) return kNone;
  auto it = m_dict.find(key);
  return it == m_dict.end() ? kNone : it->second;
}

bool PlistValue::operator==(const PlistValue& other) const {
  // Types must match first: Integer 1 and Real 1.0 are unequal.
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case Type::None:
      return true;
    case Type::Bool:
    case Type::Integer:
      return m_int == other.m_int;
    case Type::Real:
    case Type::Date:
      return m_real == other.m_real;
    case Type::String:
      return m_text == other.m_text;
    case Type::Data:
      return m_data == other.m_data;
    case Type::Array:
      return m_array == other.m_array;
    case Type::Dict:
      return m_dict == other.m_dict;
  }
  return false;
}

std::optional<PlistValue> readPlistFile(const std::string& path) {
  std::string bytes;
  const FileRead read = readFileBytes(path, kPlistMaxFileSize, &bytes);
  // A missing file is normal and leaves before keepUnreadable, which is for files that exist.
  if (read == FileRead::Missing) return std::nullopt;
  std::optional<PlistValue> value;
  if (read == FileRead::Read) value = plistFromXml(bytes.data(), bytes.size());
  if (!value) keepUnreadable(path);
  return value;
}

bool writePlistFile(const std::string& path, const PlistValue& value) {
  std::string xml = plistToXml(value);
  // Empty text means the value has no XML form; stopping here keeps the old file from being
  // replaced by an empty one.
  if (xml.empty()) return false;
  return writeFileAtomically(path, xml);
}

std::optional<std::string> readWholeFile(const std::string& path, size_t maxSize) {
  std::string bytes;
  if (readFileBytes(path, maxSize, &bytes) != FileRead::Read) return std::nullopt;
  return bytes;
}

FileRead readFileBytes(const std::string& path, size_t maxSize, std::string* bytes) {
  bytes->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxSize) {
    ::close(fd);
    return FileRead::Unreadable;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 ||
        bytes->size() + static_cast<size_t>(n) > maxSize) {  // or the file grew while being read
      ::close(fd);
      bytes->clear();
      return FileRead::Unreadable;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileRead::Read;
}

bool keepUnreadable(const std::string& path) {
  const std::string aside = path + ".unreadable";
  if (std::rename(path.c_str(), aside.c_str()) != 0) return false;
  std::fprintf(stderr, "earmark: %s could not be read; kept as %s, defaults used\n", path.c_str(),
               aside.c_str());
  return true;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  std::string tmpl = path + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  size_t at = 0;
  while (ok && at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      at += static_cast<size_t>(n);
  }
  // mkostemp creates 0600; settings files get the usual mode of user files.
  mode_t mask = umask(0);
  umask(mask);
  ok = ok && fchmod(fd, 0666 & ~mask) == 0;
  ok = ok && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(tmpl.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmpl.c_str());
  return false;
}
