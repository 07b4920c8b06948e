// sign-product-profile: writes a signed product profile ("zqprofile_r.data").
//
//   sign-product-profile --key PRIVATE.pem --out FILE NAME=VALUE...
//
// Each value is written as  NAME=VALUE,SIGNATURE  in section [zqprofile_r],
// SIGNATURE being the hexadecimal RSA PKCS#1 v1.5 signature over the SHA-256
// digest of VALUE's bytes. The private key is read from the file given; it
// never belongs in the repository.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Product values are read into 256-byte buffers and split at the first comma.
constexpr size_t kMaxValueLength = 255;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

int usage() {
  std::fprintf(stderr, "usage: sign-product-profile --key PRIVATE.pem --out FILE NAME=VALUE...\n");
  return 2;
}

std::string opensslError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::unique_ptr<EVP_PKEY, PkeyFree> readPrivateKey(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

bool sign(EVP_PKEY* key, const std::string& value, std::string& hex) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(value.data());
  if (EVP_DigestSign(md.get(), nullptr, &length, data, value.size()) != 1) return false;
  std::vector<unsigned char> sig(length);
  if (EVP_DigestSign(md.get(), sig.data(), &length, data, value.size()) != 1) return false;
  static const char digits[] = "0123456789abcdef";
  hex.clear();
  for (size_t i = 0; i < length; ++i) {
    hex += digits[sig[i] >> 4];
    hex += digits[sig[i] & 0xF];
  }
  return true;
}

// A name and value the reader gives back unchanged: one line, no comma in the
// value (it separates the signature), no blank the reader would strip.
const char* checkEntry(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of("=[;\r\n \t") != std::string::npos)
    return "a name must be non-empty, without blanks, '=', '[' or ';'";
  if (value.empty()) return "the value is empty";
  if (value.size() > kMaxValueLength) return "the value is longer than 255 bytes";
  if (value.find_first_of(",\r\n") != std::string::npos)
    return "the value holds a comma or a line break";
  if (std::strchr(" \t\v\f", value.front())) return "the value starts with a blank";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* keyPath = nullptr;
  const char* outPath = nullptr;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      keyPath = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      size_t eq = arg.find('=');
      if (eq == std::string::npos) return usage();
      entries.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
  }
  if (!keyPath || !outPath || entries.empty()) return usage();

  for (const auto& [name, value] : entries) {
    if (const char* problem = checkEntry(name, value)) {
      std::fprintf(stderr, "sign-product-profile: %s: %s\n", name.c_str(), problem);
      return 1;
    }
  }
  auto key = readPrivateKey(keyPath);
  if (!key) {
    std::fprintf(stderr, "sign-product-profile: cannot read private key %s: %s\n", keyPath,
                 opensslError().c_str());
    return 1;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    std::fprintf(stderr, "sign-product-profile: %s is not an RSA key\n", keyPath);
    return 1;
  }

  std::string text = "[zqprofile_r]\n";
  for (const auto& [name, value] : entries) {
    std::string hex;
    if (!sign(key.get(), value, hex)) {
      std::fprintf(stderr, "sign-product-profile: signing %s failed: %s\n", name.c_str(),
                   opensslError().c_str());
      return 1;
    }
    text += name + "=" + value + "," + hex + "\n";
  }

  std::string tmp = std::string(outPath) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "sign-product-profile: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), outPath) != 0) {
    std::fprintf(stderr, "sign-product-profile: cannot write %s\n", outPath);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
