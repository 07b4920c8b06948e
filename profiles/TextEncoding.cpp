#include "TextEncoding.h"

#include <cstdint>
#include <vector>

// U+20AC, for example, takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82
// AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Strict UTF-8 decoding: no overlong forms, surrogates or values past U+10FFFF.
bool decodeUtf8(const std::string& in, size_t at, std::vector<char32_t>& out) {
  while (at < in.size()) {
    auto b = static_cast<unsigned char>(in[at]);
    int extra;
    char32_t c;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      extra = 3;
    } else
      return false;
    if (in.size() - at <= static_cast<size_t>(extra) && extra > 0) return false;
    for (int i = 1; i <= extra; ++i) {
      auto cont = static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || !isScalar(c)) return false;
    out.push_back(c);
    at += static_cast<size_t>(extra) + 1;
  }
  return true;
}

bool decodeUtf16(const std::string& in, size_t at, bool bigEndian, std::vector<char32_t>& out) {
  // An odd byte count would leave half a unit at the end, and unit() would read past the text.
  if ((in.size() - at) % 2 != 0) return false;
  auto unit = [&](size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(in[i]);
    auto b = static_cast<unsigned char>(in[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (; at < in.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (at + 4 > in.size()) return false;
      char32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      // Steps over the low surrogate; the loop adds the other two bytes.
      at += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    out.push_back(c);
  }
  return true;
}

bool decodeUtf32(const std::string& in, size_t at, bool bigEndian, std::vector<char32_t>& out) {
  if ((in.size() - at) % 4 != 0) return false;
  for (; at < in.size(); at += 4) {
    char32_t c = 0;
    for (int i = 0; i < 4; ++i) {
      // The most significant byte has to be shifted in first, so little-endian input is read from
      // index 3 down to 0.
      auto byte = static_cast<unsigned char>(in[at + static_cast<size_t>(bigEndian ? i : 3 - i)]);
      c = c << 8 | byte;
    }
    if (!isScalar(c)) return false;
    out.push_back(c);
  }
  return true;
}

// The length is passed in because some marks contain zero bytes, where a C string would end early.
bool hasPrefix(const std::string& s, const char* prefix, size_t n) {
  return s.size() >= n && s.compare(0, n, prefix, n) == 0;
}

}  // namespace

std::optional<std::string> decodeTextWithBom(const std::string& bytes) {
  std::vector<char32_t> chars;
  bool ok;
  // UTF-32LE's mark begins with UTF-16LE's, so it is tested first.
  if (hasPrefix(bytes, "\xFF\xFE\x00\x00", 4))
    ok = decodeUtf32(bytes, 4, false, chars);
  else if (hasPrefix(bytes, "\x00\x00\xFE\xFF", 4))
    ok = decodeUtf32(bytes, 4, true, chars);
  else if (hasPrefix(bytes, "\xFF\xFE", 2))
    ok = decodeUtf16(bytes, 2, false, chars);
  else if (hasPrefix(bytes, "\xFE\xFF", 2))
    ok = decodeUtf16(bytes, 2, true, chars);
  else if (hasPrefix(bytes, "\xEF\xBB\xBF", 3))
    ok = decodeUtf8(bytes, 3, chars);
  else
    ok = decodeUtf8(bytes, 0, chars);
  if (!ok) return std::nullopt;
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) appendUtf8(out, c);
  return out;
}

std::optional<std::string> encodeUtf16WithBom(const std::string& utf8) {
  std::vector<char32_t> chars;
  if (!decodeUtf8(utf8, 0, chars)) return std::nullopt;
  std::string out("\xFF\xFE", 2);
  auto put = [&](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (char32_t c : chars) {
    if (c >= 0x10000) {
      // The reverse of the decoder's step: 0x1F600 leaves 0xF600, whose upper bits give D83D and
      // lower ten bits DE00.
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}
