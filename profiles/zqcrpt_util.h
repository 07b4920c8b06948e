// Signature check of the product profile's values.
#pragma once

#include <cstddef>

// Verifies that `sig` is an RSA PKCS#1 v1.5 signature over the SHA-256 digest
// of `data`, under the public key `key` (DER PKCS#1 RSAPublicKey). Returns 0
// or more when the signature is valid, a negative number when it is not or the
// key cannot be read.
int zqcrpt_check(const unsigned char* data, size_t dataLength, const unsigned char* sig,
                 size_t sigLength, const unsigned char* key, size_t keyLength);
