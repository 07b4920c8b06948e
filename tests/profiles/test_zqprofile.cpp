// INI reader, signed product values, the signature check and the signing tool.
#include "product_public_key.h"
#include "test_env.h"
#include "zqcrpt_util.h"
#include "zqprofile.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using earmark::test::appDir;
using earmark::test::caseDir;

namespace {

// Checks the INI reader, the signed product values, the signature check and, when
// SIGN_PRODUCT_PROFILE is defined, the tool that signs values. Tests write small files into the
// case folder and read them back through lookup, or through the ZqProfile and ZqVer functions once
// ZqProfilePath has set the base directory, which stays in force for later calls. The signature
// tests make their own RSA keys and hand raw DER and signature bytes to zqcrpt_check, while the
// product tests depend on signatures that match the built-in key.
std::string writeFile(const std::string& name, const std::string& text) {
  std::string path = caseDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Lookup {
  std::string found;
  int result;
};

// Returns the text together with the reader's own count, so tests can compare both; "dflt" with 0
// means the key was not found. The string is built up to the first zero byte, so key listings,
// which hold several, cannot go through here.
Lookup lookup(const std::string& path, const char* section, const char* key) {
  char out[2048];
  int n = GetPrivateProfileString(section, key, "dflt", out, sizeof out, path.c_str());
  return {out, n};
}

// The order of the lines matters. "after" follows the indented header, so it would be found if
// that line were merely skipped, and "only2" would be found if the reader went on to a second
// section of the same name.
const char kIni[] =
    "; leading comment\n"
    "[Other]\n"
    "app=other value\n"
    "xx [ProDuct] yy\n"
    "\n"
    "  KEY \t = \t  spaced value  \r\n"
    ";skipped=1\n"
    "name2=v2\n"
    "  [Indented]\n"
    "after=unreachable\n"
    "[product]\n"
    "only2=second section\n";

TEST(IniReader, LookupRules) {
  const std::string path = writeFile("t.ini", kIni);
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // null: not found, default left in place
  } cases[] = {
      {"product", "key", "spaced value  "},  // trimmed key, leading blanks go, trailing stay
      {"PRODUCT", "Name2", "v2"},            // header inside other text, any letter case
      {"product", "skipped", nullptr},       // comment line
      {"product", "after", nullptr},         // indented header has no "=": search ends
      {"other", "app", "other value"},
      {"other", "key", nullptr},  // the next header ends the section
      {"missing", "app", nullptr},
      {"product", "only2", nullptr},  // a second section of the same name is never read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    Lookup got = lookup(path, c.section, c.key);
    if (c.value) {
      EXPECT_EQ(got.found, c.value);
      EXPECT_EQ(got.result, static_cast<int>(std::string(c.value).size()));
    } else {
      EXPECT_EQ(got.found, "dflt");
      EXPECT_EQ(got.result, 0);
    }
  }
}

TEST(IniReader, LineEndsAndEndOfSearch) {
  const std::string path = writeFile("t.ini",
                                     "[s]\r\n"
                                     "a=windows\r\n"
                                     "no equals sign here\n"
                                     "b=below\n");
  EXPECT_EQ(lookup(path, "s", "a").found, "windows");
  EXPECT_EQ(lookup(path, "s", "b").result, 0);  // a line without "=" ends the search

  const std::string lone = writeFile("lone.ini", "[s]\nz=last\r");
  EXPECT_EQ(lookup(lone, "s", "z").found, "last\r");  // a lone CR on the last line stays
}

TEST(IniReader, MissingFileNullSectionAndNullDefault) {
  // Filled beforehand, so a call that returned 0 without writing the default would show.
  char out[64] = "junk";
  EXPECT_EQ(GetPrivateProfileString("s", "k", "d", out, sizeof out, "/nonexistent/x.ini"), 0);
  EXPECT_STREQ(out, "d");
  const std::string path = writeFile("t.ini", "[s]\nk=v\n");
  // A null default acts as an empty one: the buffer is cleared although the file does hold a key
  // "k".
  EXPECT_EQ(GetPrivateProfileString(nullptr, "k", nullptr, out, sizeof out, path.c_str()), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(GetPrivateProfileString("s", "k", "d", out, sizeof out, nullptr), 0);
}

TEST(IniReader, LongLinesArriveInPieces) {
  // A line longer than 1023 bytes is read in 1023-byte pieces, each handled
  // as a line of its own: here the second piece holds the key.
  std::string first = "pad=" + std::string(1019, 'x');
  // "pad=" and 1019 x's make exactly 1023 bytes, so the second piece starts at "k=tail". With one
  // x fewer it would start at "=tail", with one more at "xk=tail", and the key would be missed.
  const std::string path = writeFile("t.ini", "[s]\n" + first + "k=tail\n");
  EXPECT_EQ(lookup(path, "s", "k").found, "tail");
}

TEST(IniReader, KeyListing) {
  const std::string path = writeFile("t.ini",
                                     "[s]\n"
                                     "one=1\r\n"
                                     ";c=3\n"
                                     "\n"
                                     "bare line\n"
                                     "two=2\n"
                                     "[t]\n"
                                     "three=3\n");
  char out[256];
  int n = GetPrivateProfileString("s", nullptr, "", out, sizeof out, path.c_str());
  const char expected[] = "one\0bare line\0two\0";
  ASSERT_EQ(n, static_cast<int>(sizeof expected - 1));
  // The count covers each name with its own zero, 4 + 10 + 4 = 18. One byte more is compared to
  // include the extra zero that ends the list.
  EXPECT_EQ(std::string(out, static_cast<size_t>(n) + 1), std::string(expected, sizeof expected));

  char small[8];  // names that do not fit are left out; the list stays terminated
  n = GetPrivateProfileString("s", nullptr, "", small, sizeof small, path.c_str());
  // "one" and its zero use 4 of the 8 bytes. "bare line" needs 10, and "two" would fill the last 4
  // and leave no room for the zero that ends the list.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(small, 5), std::string("one\0\0", 5));
}

// ---- signature check -------------------------------------------------------

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The default is the size of the built-in key, which the test below relies on when it compares the
// DER length with kProductPublicKeySize.
Pkey makeKey(int bits = 1024) { return Pkey(EVP_RSA_gen(static_cast<unsigned>(bits))); }

std::vector<unsigned char> publicDer(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // With der null on entry, OpenSSL allocates the buffer itself, so it must go back through
  // OPENSSL_free once copied. A failed call returns no positive count and gives an empty vector.
  int n = i2d_PublicKey(key, &der);  // PKCS#1 RSAPublicKey for RSA keys
  std::vector<unsigned char> out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  return out;
}

std::vector<unsigned char> sign(EVP_PKEY* key, const std::string& data) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t n = 0;
  EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
  EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::vector<unsigned char> sig(n);
  EVP_DigestSign(md, sig.data(), &n, reinterpret_cast<const unsigned char*>(data.data()),
                 data.size());
  EVP_MD_CTX_free(md);
  sig.resize(n);
  return sig;
}

// Hands the result on unchanged: zero or more means the signature holds, a negative value means it
// was refused.
int check(const std::string& data, const std::vector<unsigned char>& sig,
          const std::vector<unsigned char>& key) {
  return zqcrpt_check(reinterpret_cast<const unsigned char*>(data.data()), data.size(), sig.data(),
                      sig.size(), key.data(), key.size());
}

TEST(SignatureCheck, AcceptsExactlyTheSignedBytesUnderTheMatchingKey) {
  Pkey key = makeKey();
  Pkey other = makeKey();
  auto der = publicDer(key.get());
  ASSERT_EQ(der.size(), kProductPublicKeySize);  // 1024-bit RSAPublicKey is 140 bytes
  auto sig = sign(key.get(), "Earmark");

  EXPECT_GE(check("Earmark", sig, der), 0);
  EXPECT_LT(check("Earmarks", sig, der), 0);
  EXPECT_LT(check("Earmark", sig, publicDer(other.get())), 0);
  auto flipped = sig;
  flipped[10] ^= 0x01;
  EXPECT_LT(check("Earmark", flipped, der), 0);
  auto shortSig = sig;
  // An RSA signature is as long as the modulus, 128 bytes for 1024 bits, so 127 bytes cannot
  // match.
  shortSig.pop_back();
  EXPECT_LT(check("Earmark", shortSig, der), 0);
  // Has the length of a real key but is not one, so the right size alone must not be enough.
  std::vector<unsigned char> garbageKey(140, 0x30);
  EXPECT_LT(check("Earmark", sig, garbageKey), 0);
  EXPECT_LT(zqcrpt_check(nullptr, 0, nullptr, 0, der.data(), der.size()), 0);
}

TEST(SignatureCheck, BuiltInKeyIsA1024BitRsaPublicKey) {
  // A separate pointer is needed because d2i_PublicKey moves it past the bytes it has read. Ending
  // exactly at the end of the array shows that the key has no bytes left over.
  const unsigned char* p = kProductPublicKey;
  Pkey key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(kProductPublicKeySize)));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
  EXPECT_EQ(p, kProductPublicKey + kProductPublicKeySize);
}

// ---- product values ---------------------------------------------------------

TEST(ProductProfile, ShippedFilesVerifyUnderTheBuiltInKey) {
  CProfile profile(appDir().c_str());
  EXPECT_EQ(profile.GetAppName(), "Earmark");
  EXPECT_EQ(profile.GetURL(), "https://earmark.example.org");
  EXPECT_EQ(profile.GetSupportEmail(), "support@earmark.example.org");
  EXPECT_EQ(profile.GetVer(), "0.1");

  wchar_t wide[256];
  // Counts the value only: the comma and the signature behind it are not returned.
  EXPECT_EQ(ZqProfileGetW(L"app", wide), 7);
  EXPECT_EQ(std::wstring(wide), L"Earmark");
  EXPECT_EQ(ZqVerGetW(L"Earmark", wide), 3);
  EXPECT_EQ(std::wstring(wide), L"0.1");
}

TEST(ProductProfile, BadSignaturesGiveEmptyValues) {
  const std::string shipped = readFile(appDir() + "/zqprofile_r.data");
  ASSERT_FALSE(shipped.empty());
  // The shipped "app" line is app=Earmark,<hex>; build variants of it.
  size_t at = shipped.find("app=Earmark,");
  ASSERT_NE(at, std::string::npos);
  size_t end = shipped.find('\n', at);
  // "app=Earmark," is 12 characters long; what follows, up to the line end, is the signature in
  // hex.
  const std::string sigHex = shipped.substr(at + 12, end - at - 12);
  std::string upper = sigHex;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    std::string line;
    int expected;
  } cases[] = {
      {"upper-case hex verifies", "app=Earmark," + upper, 7},
      {"changed value", "app=Earmarx," + sigHex, 0},
      {"no comma", "app=Earmark", 0},
      {"odd length", "app=Earmark," + sigHex.substr(1), 0},
      {"not hex", "app=Earmark," + std::string(sigHex.size(), 'g'), 0},
      {"empty signature", "app=Earmark,", 0},
      {"trailing blank in value", "app=Earmark ," + sigHex, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the whole file with a single line, so no earlier line can answer for it.
    // The signature covers the exact bytes of the value: one changed letter or one blank before
    // the comma is enough to refuse it.
    writeFile("zqprofile_r.data", "[zqprofile_r]\n" + c.line + "\n");
    ZqProfilePath(caseDir().c_str());
    char out[256] = "junk";
    EXPECT_EQ(ZqProfileGetA("app", out), c.expected);
    // A refused value also clears the buffer, so "junk" must be gone.
    EXPECT_EQ(std::string(out), c.expected ? "Earmark" : "");
  }
  char out[256] = "junk";
  EXPECT_EQ(ZqProfileGetA("", out), 0);
  EXPECT_STREQ(out, "");
}

TEST(ProductProfile, VersionLookup) {
  // Versions carry no signature; the product name is the section and "ver" the key.
  writeFile("zqver.data", "[Other]\nver=9\n[Earmark]\nver=2.5 beta\n");
  ZqProfilePath(caseDir().c_str());
  char out[256] = "junk";
  // An empty or null name gives -1 and leaves the buffer alone, whereas a name without a section
  // gives 0 and clears it. Callers have to tell the two apart.
  EXPECT_EQ(ZqVerGetA("", out), -1);
  EXPECT_STREQ(out, "junk");  // untouched
  EXPECT_EQ(ZqVerGetA(nullptr, out), -1);
  EXPECT_EQ(ZqVerGetA("earmark", out), 8);
  EXPECT_STREQ(out, "2.5 beta");
  EXPECT_EQ(ZqVerGetA("Missing", out), 0);
  EXPECT_STREQ(out, "");
  // A base directory with a trailing slash is used as it is.
  ZqProfilePath((caseDir() + "/").c_str());
  EXPECT_EQ(ZqVerGetA("Other", out), 1);
  // An empty directory does not replace the base directory.
  EXPECT_EQ(ZqProfilePath(""), static_cast<int>(caseDir().size() + 1));
}

#ifdef SIGN_PRODUCT_PROFILE
// Writes the key without encryption, as no cipher is given, so the tool can read it without a
// passphrase. The path is returned even when the file could not be opened.
std::string writePrivateKey(EVP_PKEY* key) {
  const std::string pem = caseDir() + "/key.pem";
  FILE* f = std::fopen(pem.c_str(), "w");
  if (!f) return pem;
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  return pem;
}

TEST(SigningTool, WritesValuesThatVerifyUnderThePublicHalf) {
  Pkey key = makeKey();
  const std::string pem = writePrivateKey(key.get());
  const std::string out = caseDir() + "/zqprofile_r.data";
  const char* argv[] = {
      SIGN_PRODUCT_PROFILE,        "--key", pem.c_str(), "--out", out.c_str(), "app=Test App",
      "url=https://example.org/x", nullptr};
  ASSERT_EQ(earmark::test::runCommand(argv), 0);

  auto der = publicDer(key.get());
  for (auto [name, value] :
       {std::pair<const char*, std::string>{"app", "Test App"}, {"url", "https://example.org/x"}}) {
    Lookup got = lookup(out, "zqprofile_r", name);
    size_t comma = got.found.find(',');
    ASSERT_NE(comma, std::string::npos);
    EXPECT_EQ(got.found.substr(0, comma), value);
    std::string sigHex = got.found.substr(comma + 1);
    std::vector<unsigned char> sig;
    for (size_t i = 0; i + 1 < sigHex.size(); i += 2)
      sig.push_back(static_cast<unsigned char>(std::stoi(sigHex.substr(i, 2), nullptr, 16)));
    EXPECT_GE(check(value, sig, der), 0) << name;
  }
}

TEST(SigningTool, RefusesValuesTheReaderWouldChange) {
  Pkey key = makeKey();
  const std::string pem = writePrivateKey(key.get());
  const std::string out = caseDir() + "/zqprofile_r.data";
  for (const char* entry : {"app=a,b", "app= leading", "=v", "app="}) {
    SCOPED_TRACE(entry);
    const char* argv[] = {SIGN_PRODUCT_PROFILE, "--key", pem.c_str(), "--out",
                          out.c_str(),          entry,   nullptr};
    EXPECT_NE(earmark::test::runCommand(argv), 0);
  }
  const char* noKey[] = {
      SIGN_PRODUCT_PROFILE, "--key", "/nonexistent.pem", "--out", out.c_str(), "app=x", nullptr};
  EXPECT_NE(earmark::test::runCommand(noKey), 0);
  EXPECT_FALSE(std::ifstream(out).good());
}
#endif

}  // namespace
