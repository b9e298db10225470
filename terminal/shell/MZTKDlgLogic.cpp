/*
 * Builds the disclaimer file's path and reads the file with one fixed-size read of at most 4096
 * bytes. The text is cut at the first NUL, then shortened so it ends on a whole GBK character.
 */
#include "MZTKDlgLogic.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Config.h"
#include "LoginDlgLogic.h"

std::string CMZTKDlgLogic::DefaultPath() {
  char dir[PATH_MAX] = {0};
  CConfig::GetAppPath(sizeof dir, dir);
  return std::string(dir) + "/MZTK.txt";
}

bool CMZTKDlgLogic::ReadText(const std::string& path, std::string& gbk) {
  gbk.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[kMaxBytes];
  const size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  // The edit takes the bytes as one text: it ends at a NUL.
  const void* nul = std::memchr(buffer, '\0', got);
  // For example, 10 bytes read with a NUL at index 6 give a length of 6; with no NUL, every byte
  // read is kept.
  const size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : got;
  gbk.assign(buffer, CompleteGbkLength(buffer, len));
  return true;
}
