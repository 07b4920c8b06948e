// The built-in key that verifies the values of the product profile.
#pragma once

#include <cstddef>

// A DER RSAPublicKey of a 1024-bit modulus is always 140 bytes.
constexpr size_t kProductPublicKeySize = 140;
extern const unsigned char kProductPublicKey[kProductPublicKeySize];
