// The one key derivation of passwords in the project: PBKDF2 with HMAC-SHA-256,
// OpenSSL's. The terminal's lock screen keeps its trader's password by it, and
// the simulator its stored password lines.
#pragma once

#include <cstddef>

namespace passwordkey {

// Derives keySize bytes into key. False when OpenSSL refuses (a length it
// cannot take, iterations below 1); key holds nothing to use then.
bool Pbkdf2HmacSha256(const void* password, std::size_t passwordSize, const void* salt, std::size_t saltSize,
                      int iterations, unsigned char* key, std::size_t keySize);

// Whether two keys are the same, in a time that tells nothing of where they
// differ.
bool SameKey(const unsigned char* a, const unsigned char* b, std::size_t size);

}  // namespace passwordkey
