#include "wide_text.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

namespace {

// Bytes needed to narrow one wide character.
size_t narrowLength(wchar_t c) {
  auto u = static_cast<unsigned long>(c);
  if (u <= 0xFF) return 1;
  if (u <= 0x7FF) return 2;
  if (u <= 0xFFFF) return 3;
  return 4;
}

// Writes the narrow form of c at out and returns the number of bytes written.
size_t narrowChar(wchar_t c, char* out) {
  auto u = static_cast<unsigned long>(c);
  // Values beyond Unicode become U+FFFD, three bytes where narrowLength counted four, so the
  // buffer still suffices.
  if (u > 0x10FFFF) u = 0xFFFD;
  // Written as one raw byte, not as UTF-8: 0xE9 gives E9 and so undoes the widening.
  if (u <= 0xFF) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u <= 0x7FF) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u <= 0xFFFF) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

}  // namespace

CA2WEX::CA2WEX(const char* text) {
  if (text) convert(text, std::strlen(text));
}

CA2WEX::CA2WEX(const char* text, size_t length) {
  if (text) convert(text, length);
}

void CA2WEX::convert(const char* text, size_t length) {
  m_psz = length < sizeof m_buffer / sizeof m_buffer[0] ? m_buffer : new wchar_t[length + 1];
  for (size_t i = 0; i < length; ++i)
    m_psz[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  m_psz[length] = L'\0';
}

CA2WEX::~CA2WEX() {
  // After null input m_psz is still null, and delete[] on null does nothing.
  if (m_psz != m_buffer) delete[] m_psz;
}

CW2AEX::CW2AEX(const wchar_t* text) {
  if (!text) return;
  size_t length = std::wcslen(text);
  size_t needed = 0;
  for (size_t i = 0; i < length; ++i) needed += narrowLength(text[i]);
  m_psz = needed < sizeof m_buffer ? m_buffer : new char[length * 4 + 4];
  size_t at = 0;
  for (size_t i = 0; i < length; ++i) at += narrowChar(text[i], m_psz + at);
  m_psz[at] = '\0';
}

CW2AEX::~CW2AEX() {
  if (m_psz != m_buffer) delete[] m_psz;
}

std::wstring to_wide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::string to_narrow(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  char bytes[4];
  // The call fills bytes before append reads them, since arguments are evaluated first.
  for (wchar_t c : text) out.append(bytes, narrowChar(c, bytes));
  return out;
}

std::wstring formatstring(const wchar_t* format, ...) {
  constexpr size_t kLimit = 1023;
  // vswprintf reports -1 instead of truncating, so grow until the text fits
  // and keep its first 1023 characters.
  for (size_t capacity = 1024; capacity <= (1u << 20); capacity *= 8) {
    std::wstring buffer(capacity, L'\0');
    va_list args;
    // vswprintf uses up the argument list, so each attempt has to start a new one.
    va_start(args, format);
    int n = std::vswprintf(buffer.data(), capacity, format, args);
    va_end(args);
    if (n >= 0) {
      buffer.resize(static_cast<size_t>(n) < kLimit ? static_cast<size_t>(n) : kLimit);
      return buffer;
    }
  }
  // Reached when 1024, 8192, 65536 and 524288 characters have all failed, or when the arguments
  // cannot be formatted at any size.
  return std::wstring();
}
