// sim-passwd: prints the salted hash line of a password for the simulator's
// data files (accounts.txt). The password is read from standard input (one
// line) so that it stays out of the shell history and the process list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "auth/PasswordHash.h"

int main(int argc, char** argv) {
  int iterations = 4096;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: sim-passwd [--iterations N] < password\n");
      return 2;
    }
  }
  if (iterations < 1000 || iterations > 1000000) {
    std::fprintf(stderr, "sim-passwd: iterations must be 1000 to 1000000\n");
    return 2;
  }
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::fprintf(stderr, "sim-passwd: no password on standard input\n");
    return 1;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string salt(16, '\0');
  if (!random.read(&salt[0], static_cast<std::streamsize>(salt.size()))) {
    std::fprintf(stderr, "sim-passwd: cannot read /dev/urandom\n");
    return 1;
  }
  std::cout << sim::MakePasswordLine(password, salt, iterations) << "\n";
  return 0;
}
