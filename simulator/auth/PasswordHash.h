// Salted password hashes of the simulator's data files.
//
// A stored line is "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX": PBKDF2 with
// HMAC-SHA-256 (common/PasswordKey.h), a 32-byte derived key. Passwords never
// appear in clear in a data file; the tool sim-passwd makes such a line.
#ifndef KESTRUM_SIM_PASSWORD_HASH_H
#define KESTRUM_SIM_PASSWORD_HASH_H

#include <string>

namespace sim {

// Makes a stored line for the password with the given salt bytes.
std::string MakePasswordLine(const std::string& password, const std::string& salt, int iterations = 4096);

// True when the line is well-formed (IsPasswordLine) and matches the password.
// Compares in constant time.
bool VerifyPassword(const std::string& line, const std::string& password);
bool IsPasswordLine(const std::string& line);

}  // namespace sim

#endif
