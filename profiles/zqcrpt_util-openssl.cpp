/*
 * Decodes a bare RSA public key with OpenSSL's decoder and checks a SHA-256 signature with it. The
 * key is parsed anew on each call and nothing is kept between calls. The OpenSSL objects end up in
 * unique_ptrs, so the early returns free them.
 */
#include "zqcrpt_util.h"

#include <openssl/decoder.h>
#include <openssl/evp.h>

#include <memory>

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> decodeRsaPublicKey(const unsigned char* der, size_t length) {
  EVP_PKEY* key = nullptr;
  // "type-specific" is the bare PKCS#1 RSAPublicKey structure (no SPKI wrapper).
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> ctx(OSSL_DECODER_CTX_new_for_pkey(
      &key, "DER", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!ctx) return nullptr;
  const unsigned char* in = der;
  size_t left = length;
  // Bytes left over after the key count as failure. By then key may already be set while nothing
  // owns it, hence the free by hand; freeing null does nothing.
  if (!OSSL_DECODER_from_data(ctx.get(), &in, &left) || left != 0) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

int zqcrpt_check(const unsigned char* data, size_t dataLength, const unsigned char* sig,
                 size_t sigLength, const unsigned char* key, size_t keyLength) {
  if (!sig || sigLength == 0 || !key || keyLength == 0 || (!data && dataLength != 0)) return -1;
  auto pkey = decodeRsaPublicKey(key, keyLength);
  if (!pkey) return -2;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md) return -3;
  // RSA keys verify with PKCS#1 v1.5 padding unless told otherwise.
  if (EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1) return -3;
  // Gives OpenSSL a non-null pointer when the data is empty.
  static const unsigned char kEmpty = 0;
  int ok = EVP_DigestVerify(md.get(), sig, sigLength, data ? data : &kEmpty, dataLength);
  // A mismatch (0) and an error inside OpenSSL (negative) both become -4.
  return ok == 1 ? 0 : -4;
}
