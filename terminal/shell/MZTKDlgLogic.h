// The disclaimer text: the file beside the program, its first 4096 bytes.
#pragma once

#include <cstddef>
#include <string>

// Control ids of dialogs 148 (disclaimer) and 150 (notices).
enum : int {
  IDD_MZTK = 148,
  IDC_MZTK_TEXT = 1347,
  IDC_MZTK_OK = 1080,
  IDC_MZTK_EXIT = 1082,
  IDD_IMPORTANT_NOTICE = 150,
  IDC_NOTICE_TEXT = 1348,
  IDC_NOTICE_OK = 1349,
};

class CMZTKDlgLogic {
 public:
  static constexpr size_t kMaxBytes = 4096;

  // The program directory followed by "/MZTK.txt".
  static std::string DefaultPath();
  // False when the file cannot be opened. Otherwise gbk holds at most its
  // first kMaxBytes bytes, ending before a NUL and before a double-byte
  // character that the limit cut in two.
  static bool ReadText(const std::string& path, std::string& gbk);
};
