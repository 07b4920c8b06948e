// Unicode text files with byte-order marks.
#pragma once

#include <optional>
#include <string>

// The text of `bytes` in the encoding its byte-order mark names (UTF-8,
// UTF-16 or UTF-32 in either byte order; UTF-8 without a mark), as UTF-8.
// Nothing when the bytes are not valid in that encoding.
std::optional<std::string> decodeTextWithBom(const std::string& bytes);
// Appends the UTF-8 bytes of code point c.
void appendUtf8(std::string& out, char32_t c);
// UTF-8 text as UTF-16LE with a byte-order mark; nothing for invalid UTF-8.
std::optional<std::string> encodeUtf16WithBom(const std::string& utf8);
