// XML property lists through libplist 2.2.
#include "PropertyList.h"

#include <plist/plist.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Seconds from 1970-01-01 to 2001-01-01, where libplist's dates count from.
constexpr double kAppleEpochOffset = 978307200.0;

// plist_t is a void pointer, hence the unique_ptr<void>. Freeing a node frees its children, so
// only the root of a tree may be owned this way.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

bool startsWith(const char* at, const char* end, const char* prefix) {
  size_t n = std::strlen(prefix);
  // The length is compared first, so memcmp never reads beyond end.
  return static_cast<size_t>(end - at) >= n && std::memcmp(at, prefix, n) == 0;
}

// Without a terminator the result is end, so an unclosed comment or declaration finishes the
// caller's scan.
const char* skipPast(const char* at, const char* end, const char* terminator) {
  size_t n = std::strlen(terminator);
  for (; static_cast<size_t>(end - at) >= n; ++at)
    if (std::memcmp(at, terminator, n) == 0) return at + n;
  return end;
}

bool isNameEnd(char c) {
  // The slash counts as an end, so "<dict/>" yields the name "dict".
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// libplist recurses once per nested container while building and freeing
// its tree, so a corrupted file nested thousands of levels deep would
// overflow the stack. Counts the open <dict>/<array> containers the way the
// parser will see them (comments, CDATA, declarations and processing
// instructions skipped) and refuses input nested deeper than the limit.
bool nestingWithinLimit(const char* data, size_t size) {
  const char* at = data;
  const char* end = data + size;
  int depth = 0;
  while (at < end) {
    const char* open =
        static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(end - at)));
    if (!open) break;
    at = open + 1;
    if (startsWith(open, end, "<!--")) {
      // The search starts behind the opening mark, so the dashes of "<!-->" are not taken for the
      // closing ones as well.
      at = skipPast(open + 4, end, "-->");
      continue;
    }
    if (startsWith(open, end, "<![CDATA[")) {
      at = skipPast(open + 9, end, "]]>");
      continue;
    }
    if (startsWith(open, end, "<?")) {
      at = skipPast(open + 2, end, "?>");
      continue;
    }
    // Must follow the comment and CDATA tests, since both of those also begin with "<!".
    if (startsWith(open, end, "<!")) {
      // A declaration with an internal subset ("<!DOCTYPE x [ ... ]>") is
      // skipped by libplist as a whole, "<" and ">" inside included; no
      // property list has one, so it is refused rather than imitated.
      const char* close = skipPast(open + 2, end, ">");
      if (std::memchr(open, '[', static_cast<size_t>(close - open))) return false;
      at = close;
      continue;
    }
    bool closing = at < end && *at == '/';
    if (closing) ++at;
    const char* name = at;
    while (at < end && !isNameEnd(*at)) ++at;
    size_t nameLength = static_cast<size_t>(at - name);
    // The length is part of the test, so a longer name that merely starts with "dict" is not
    // counted.
    bool container = (nameLength == 4 && std::memcmp(name, "dict", 4) == 0) ||
                     (nameLength == 5 && std::memcmp(name, "array", 5) == 0);
    const char* tagEnd =
        static_cast<const char*>(std::memchr(at, '>', static_cast<size_t>(end - at)));
    // In "<dict/>" the scan stopped at the slash and tagEnd is one further, so the slash is seen.
    // In "<dict>" both point at ">" and the tag counts as open.
    bool selfClosing = tagEnd && tagEnd > at && tagEnd[-1] == '/';
    if (tagEnd)
      at = tagEnd + 1;
    else
      at = end;
    if (!container) continue;
    if (closing) {
      // A stray closing tag must not push the count below zero, or it would make room for extra
      // levels later.
      if (depth > 0) --depth;
    } else if (!selfClosing && ++depth > kPlistMaxDepth) {
      return false;
    }
  }
  return true;
}

// XML allows no U+0000, raw or as a character reference, and libplist 2.2
// aborts on a text holding one (its string getters assert that the length
// equals strlen).
bool hasNulCharacter(const char* data, size_t size) {
  if (std::memchr(data, 0, size)) return true;
  const char* end = data + size;
  for (const char* at = data;
       (at = static_cast<const char*>(std::memchr(at, '&', static_cast<size_t>(end - at))));) {
    ++at;
    if (at >= end || *at != '#') continue;
    ++at;
    bool hex = at < end && (*at == 'x' || *at == 'X');
    if (hex) ++at;
    const char* digits = at;
    bool nonZero = false;
    while (at < end && (hex ? std::isxdigit(static_cast<unsigned char>(*at))
                            : std::isdigit(static_cast<unsigned char>(*at)))) {
      nonZero = nonZero || *at != '0';
      ++at;
    }
    // "&#0;" and "&#x00;" are caught, "&#10;" has a non-zero digit, and "&#;" has no digits. No
    // number is built, so a long run of digits cannot overflow.
    if (at > digits && !nonZero) return true;
  }
  return false;
}

// Copies a libplist node and its children into out, which is written only on success. The root has
// depth 0.
bool toValue(plist_t node, int depth, PlistValue& out) {
  if (depth > kPlistMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = PlistValue(b != 0);
      return true;
    }
    case PLIST_UINT:
    case PLIST_UID: {
      uint64_t u = 0;
      if (plist_get_node_type(node) == PLIST_UID)
        plist_get_uid_val(node, &u);
      else
        plist_get_uint_val(node, &u);
      // Negative integers come back as their two's complement.
      out = PlistValue(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = PlistValue(d);
      return true;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      out = PlistValue(std::string(text ? text : "", text ? length : 0));
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // A stored 0 is the start of 2001 and becomes 978307200, in seconds from 1970.
      out = PlistValue::date(kAppleEpochOffset + sec + usec / 1e6);
      return true;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      std::vector<uint8_t> data(bytes, bytes + (bytes ? length : 0));
      // libplist hands out an allocated copy of the data, which is the caller's to free.
      std::free(bytes);
      out = PlistValue::data(std::move(data));
      return true;
    }
    case PLIST_ARRAY: {
      // Scalars may sit at the limit itself but containers may not, which allows the same number
      // of nested containers as nestingWithinLimit.
      if (depth >= kPlistMaxDepth) return false;
      PlistValue::Array items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        PlistValue item;
        if (!toValue(plist_array_get_item(node, i), depth + 1, item)) return false;
        items.push_back(std::move(item));
      }
      out = PlistValue(std::move(items));
      return true;
    }
    case PLIST_DICT: {
      if (depth >= kPlistMaxDepth) return false;
      PlistValue::Dict entries;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        // A null value marks the end of the dictionary.
        if (!value) {
          std::free(key);
          break;
        }
        PlistValue item;
        // The result is kept rather than returned at once, so that the key and the iterator are
        // freed on failure too.
        ok = toValue(value, depth + 1, item);
        if (ok && key) entries[key] = std::move(item);
        std::free(key);
        if (!ok) break;
      }
      std::free(iter);
      if (!ok) return false;
      out = PlistValue(std::move(entries));
      return true;
    }
    default:
      // An unsupported node type fails the whole conversion, not just its own entry.
      return false;
  }
}

// The caller owns the node returned. Null stands both for an empty value and for a failure, so the
// containers skip empty items before converting: an array of 1, None and 2 comes out with two
// items.
plist_t toNode(const PlistValue& value, int depth) {
  if (depth > kPlistMaxDepth) return nullptr;
  switch (value.type()) {
    case PlistValue::Type::None:
      return nullptr;
    case PlistValue::Type::Bool:
      return plist_new_bool(value.toBool());
    case PlistValue::Type::Integer:
      // A negative number travels as its two's complement, and the cast in toValue turns it back.
      return plist_new_uint(static_cast<uint64_t>(value.toInteger()));
    case PlistValue::Type::Real:
      return plist_new_real(value.toReal());
    case PlistValue::Type::String:
      return plist_new_string(value.toString().c_str());
    case PlistValue::Type::Date: {
      double since = value.toDate() - kAppleEpochOffset;
      // Rounding down keeps the microseconds from going negative: -0.25 becomes second -1 plus
      // 750000.
      double whole = std::floor(since);
      // Written as a negation so that NaN, which fails both comparisons, is refused along with
      // dates out of range.
      if (!(whole >= INT32_MIN && whole <= INT32_MAX)) return nullptr;
      auto usec = static_cast<int32_t>(std::lround((since - whole) * 1e6));
      auto sec = static_cast<int32_t>(whole);
      // Rounding can reach a full second: a fraction of 0.9999996 gives 1000000, which is carried
      // over as one second and 0.
      if (usec >= 1000000) {
        if (sec == INT32_MAX) return nullptr;
        ++sec;
        usec -= 1000000;
      }
      return plist_new_date(sec, usec);
    }
    case PlistValue::Type::Data: {
      const auto& bytes = value.toData();
      return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case PlistValue::Type::Array: {
      if (depth >= kPlistMaxDepth) return nullptr;
      // The owner frees the half-built array if a later item fails.
      PlistPtr array(plist_new_array());
      for (const auto& item : value.array()) {
        if (item.isNone()) continue;
        plist_t child = toNode(item, depth + 1);
        if (!child) return nullptr;
        // The array takes over the child, so it must not be freed separately.
        plist_array_append_item(array.get(), child);
      }
      return array.release();
    }
    case PlistValue::Type::Dict: {
      if (depth >= kPlistMaxDepth) return nullptr;
      PlistPtr dict(plist_new_dict());
      for (const auto& [key, item] : value.dict()) {
        if (item.isNone()) continue;
        plist_t child = toNode(item, depth + 1);
        if (!child) return nullptr;
        plist_dict_set_item(dict.get(), key.c_str(), child);
      }
      return dict.release();
    }
  }
  return nullptr;
}

}  // namespace

std::optional<PlistValue> plistFromXml(const char* data, size_t size) {
  if (!data || size == 0 || size > kPlistMaxFileSize) return std::nullopt;
  // Both checks have to come before the parser, since too deep a nesting or a NUL would bring it
  // down rather than make it return an error.
  if (!nestingWithinLimit(data, size) || hasNulCharacter(data, size)) return std::nullopt;
  plist_t root = nullptr;
  plist_from_xml(data, static_cast<uint32_t>(size), &root);
  if (!root) return std::nullopt;
  PlistPtr owner(root);
  PlistValue value;
  if (!toValue(root, 0, value)) return std::nullopt;
  return value;
}

std::string plistToXml(const PlistValue& value) {
  PlistPtr root(toNode(value, 0));
  // An empty string is the answer for an empty value as well as for one that cannot be converted.
  if (!root) return std::string();
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  std::string out(xml ? xml : "", xml ? length : 0);
  // The text belongs to libplist's allocator, so it is copied above and released through the
  // library.
  plist_to_xml_free(xml);
  return out;
}
