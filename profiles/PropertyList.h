// Property-list values and files: the format of every small settings store
// and keyed archive. Files are XML property lists, written atomically
// (temporary file in the same folder, then rename).
//
// A file larger than kPlistMaxFileSize or nested deeper than kPlistMaxDepth
// containers is refused before it reaches the parser and counts as
// unreadable, as does anything that is not an XML property list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

constexpr size_t kPlistMaxFileSize = 1 << 20;
constexpr int kPlistMaxDepth = 64;

class PlistValue {
 public:
  enum class Type { None, Bool, Integer, Real, String, Date, Data, Array, Dict };
  using Array = std::vector<PlistValue>;
  using Dict = std::map<std::string, PlistValue>;

  PlistValue() = default;
  PlistValue(bool value) : m_type(Type::Bool), m_int(value) {}
  PlistValue(int value) : m_type(Type::Integer), m_int(value) {}
  PlistValue(int64_t value) : m_type(Type::Integer), m_int(value) {}
  PlistValue(double value) : m_type(Type::Real), m_real(value) {}
  PlistValue(const char* value) : m_type(Type::String), m_text(value ? value : "") {}
  PlistValue(std::string value) : m_type(Type::String), m_text(std::move(value)) {}
  PlistValue(Array value) : m_type(Type::Array), m_array(std::move(value)) {}
  PlistValue(Dict value) : m_type(Type::Dict), m_dict(std::move(value)) {}
  // Seconds since 1970-01-01 UTC, to the microsecond.
  static PlistValue date(double unixSeconds);
  static PlistValue data(std::vector<uint8_t> bytes);

  Type type() const { return m_type; }
  bool isNone() const { return m_type == Type::None; }
  bool isString() const { return m_type == Type::String; }
  bool isDict() const { return m_type == Type::Dict; }
  bool isArray() const { return m_type == Type::Array; }

  // Typed reads: the value when it has that type, else the fallback.
  bool toBool(bool fallback = false) const;
  int64_t toInteger(int64_t fallback = 0) const;  // Integer, Real (truncated) or Bool
  double toReal(double fallback = 0) const;       // Real or Integer
  std::string toString(const std::string& fallback = std::string()) const;
  double toDate(double fallback = 0) const;
  const std::vector<uint8_t>& toData() const { return m_data; }

  const Array& array() const { return m_array; }
  Array& array() { return m_array; }
  const Dict& dict() const { return m_dict; }
  Dict& dict() { return m_dict; }

  // Dictionary lookup: the value under key, or a None value.
  const PlistValue& operator[](const std::string& key) const;

  bool operator==(const PlistValue& other) const;
  bool operator!=(const PlistValue& other) const { return !(*this == other); }

 private:
  Type m_type = Type::None;
  int64_t m_int = 0;
  double m_real = 0;
  std::string m_text;
  std::vector<uint8_t> m_data;
  Array m_array;
  Dict m_dict;
};

// Parses an XML property list; nothing for malformed, oversized or too deeply
// nested input.
std::optional<PlistValue> plistFromXml(const char* data, size_t size);
// The XML form of `value`; empty when it cannot be written (a None value, or
// nesting deeper than kPlistMaxDepth).
std::string plistToXml(const PlistValue& value);

// Reads a property-list settings file; nothing when it is missing or
// unreadable. A file that is there but cannot be read as a property list
// (not a regular file, too large, malformed) is first moved aside with
// keepUnreadable, so the defaults that replace it lose nothing.
std::optional<PlistValue> readPlistFile(const std::string& path);
// Writes `value` to `path` atomically; false on failure (the old file stays).
bool writePlistFile(const std::string& path, const PlistValue& value);

// Replaces the file at `path` by `bytes` atomically: a temporary file in the
// same folder, flushed to disk, then renamed over the target.
bool writeFileAtomically(const std::string& path, const std::string& bytes);
// The whole file, or nothing when it cannot be read or exceeds `maxSize`.
// Only a regular file is read: it is opened with O_NONBLOCK (opening a FIFO
// would block before any check) and checked on that descriptor, which is the
// one read, so a FIFO, a device or a link to one is refused at once.
std::optional<std::string> readWholeFile(const std::string& path, size_t maxSize);

enum class FileRead { Missing, Unreadable, Read };
// readWholeFile that tells a missing file from one that is there but cannot
// be read (a file that is not regular, too large, or refused).
FileRead readFileBytes(const std::string& path, size_t maxSize, std::string* bytes);
// Moves a settings file aside to "<path>.unreadable" (replacing an older
// copy) before defaults take its place. False when it could not be moved.
bool keepUnreadable(const std::string& path);
