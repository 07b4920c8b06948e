// Narrow/wide text conversion for the profile model.
//
// Wide text holds one 32-bit character per code unit. Narrowing and widening
// map each byte to the wide character of the same value (0-255) and back, so
// UTF-8 from the platform or the XML library passes through the wide model
// byte for byte. A wide character above 255 (typed by the user, never read
// from a file) is narrowed to its UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string>

// Narrow to wide. Keeps an inline buffer of 128 characters and allocates only
// for longer text; a null input gives a null result.
class CA2WEX {
 public:
  explicit CA2WEX(const char* text);
  CA2WEX(const char* text, size_t length);
  ~CA2WEX();
  CA2WEX(const CA2WEX&) = delete;
  CA2WEX& operator=(const CA2WEX&) = delete;

  operator const wchar_t*() const { return m_psz; }
  const wchar_t* get() const { return m_psz; }

 private:
  void convert(const char* text, size_t length);
  wchar_t m_buffer[128];
  wchar_t* m_psz = nullptr;
};

// Wide to narrow. Keeps an inline buffer of 128 bytes and allocates 4 bytes
// per wide character plus 4 when the result may need more; null gives null.
class CW2AEX {
 public:
  explicit CW2AEX(const wchar_t* text);
  ~CW2AEX();
  CW2AEX(const CW2AEX&) = delete;
  CW2AEX& operator=(const CW2AEX&) = delete;

  operator const char*() const { return m_psz; }
  const char* get() const { return m_psz; }

 private:
  char m_buffer[128];
  char* m_psz = nullptr;
};

// Value-returning forms for code that holds std::string / std::wstring.
std::wstring to_wide(const std::string& text);
std::string to_narrow(const std::wstring& text);

// swprintf into a 1024-character buffer; at most 1023 characters come back.
std::wstring formatstring(const wchar_t* format, ...);
