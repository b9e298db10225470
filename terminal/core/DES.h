// DES (FIPS 46-3) and two-/three-key triple DES (SP 800-67), ECB or CBC with
// a zero initialisation vector. Keeps no state; any thread.
#pragma once

class CDES {
 public:
  virtual ~CDES() = default;

  // Enciphers (decrypt false) or deciphers `length` bytes of in into out
  // (may be the same buffer). keyLength/8 keys are used, at most 3:
  // 1 key DES, 2 keys E(K1)D(K2)E(K1), 3 keys E(K1)D(K2)E(K3).
  // False, out untouched, when a pointer is null, length is 0 or not a
  // multiple of 8, or keyLength is below 8.
  bool RunDes(bool decrypt, bool cbc, const unsigned char* in, unsigned char* out, unsigned length,
              const unsigned char* key, unsigned char keyLength);
};
