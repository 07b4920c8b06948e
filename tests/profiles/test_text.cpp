// Narrow/wide converters and formatstring.
#include "wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts text between narrow and wide form, both through the CA2WEX and CW2AEX objects and
// through to_wide and to_narrow, and checks the length limit of formatstring. Widening copies one
// byte to one wide character and decodes nothing. Narrowing turns characters up to 255 back into
// single bytes and writes higher ones as UTF-8.
TEST(WideText, BytesMapToWideCharactersAndBack) {
  std::string bytes;
  // Starts at 1 because a zero byte would end the C string.
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  CA2WEX wide(bytes.c_str());
  ASSERT_NE(wide.get(), nullptr);
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(static_cast<unsigned>(wide.get()[i]), static_cast<unsigned char>(bytes[i]));
  CW2AEX back(wide);
  EXPECT_EQ(std::string(back), bytes);  // UTF-8 passes through byte for byte
  EXPECT_EQ(to_narrow(to_wide(bytes)), bytes);

  EXPECT_EQ(CA2WEX(nullptr).get(), nullptr);
  EXPECT_EQ(CW2AEX(nullptr).get(), nullptr);
  EXPECT_STREQ(CW2AEX(L"").get(), "");
}

TEST(WideText, LongTextAndCharactersBeyondLatin1) {
  for (size_t length : {0u, 127u, 128u, 129u, 5000u}) {
    std::string text(length, 'q');
    CA2WEX wide(text.c_str());
    EXPECT_EQ(std::wstring(wide), std::wstring(length, L'q'));
    EXPECT_EQ(std::string(CW2AEX(wide)), text);
  }
  // Typed characters above 255 narrow to UTF-8.
  std::wstring typed(200, L'\u00e9');
  typed += L"\u20ac\U0001F3B5";
  std::string narrow = CW2AEX(typed.c_str()).get();
  // U+00E9 takes one byte here, the euro sign 3 and the last character 4: 207 in all.
  EXPECT_EQ(narrow.size(), 200u + 3 + 4);
  EXPECT_EQ(narrow.substr(200), "\xE2\x82\xAC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(to_narrow(typed), narrow);
}

TEST(WideText, FormatStringKeepsAtMost1023Characters) {
  EXPECT_EQ(formatstring(L"%ls %d", L"take", 2), L"take 2");
  std::wstring big(3000, L'x');
  std::wstring out = formatstring(L"%ls", big.c_str());
  EXPECT_EQ(out.size(), 1023u);
  EXPECT_EQ(out, big.substr(0, 1023));
}

}  // namespace
