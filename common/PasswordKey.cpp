#include "PasswordKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

namespace passwordkey {

bool Pbkdf2HmacSha256(const void* password, std::size_t passwordSize, const void* salt, std::size_t saltSize,
                      int iterations, unsigned char* key, std::size_t keySize) {
  // OpenSSL takes int lengths; a password length of -1 would mean "up to its
  // first zero byte".
  if (iterations < 1 || passwordSize > INT_MAX || saltSize > INT_MAX || keySize > INT_MAX) return false;
  // An empty password or salt needs no bytes, but OpenSSL wants a pointer.
  static const unsigned char kNone = 0;
  return PKCS5_PBKDF2_HMAC(passwordSize ? static_cast<const char*>(password) : reinterpret_cast<const char*>(&kNone),
                           static_cast<int>(passwordSize), saltSize ? static_cast<const unsigned char*>(salt) : &kNone,
                           static_cast<int>(saltSize), iterations, EVP_sha256(), static_cast<int>(keySize), key) == 1;
}

bool SameKey(const unsigned char* a, const unsigned char* b, std::size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

}  // namespace passwordkey
