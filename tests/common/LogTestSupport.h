// What the front-end log tests share: a quiet console and the texts of the
// CTLG files a test wrote.
#pragma once

#include <ace/Log_Msg.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CtlgDecoder.h"

namespace ctlgtest {

// The console copy of every line is not what these tests look at.
inline void QuietConsole() {
  ACE_LOG_MSG->priority_mask(LM_ERROR | LM_WARNING | LM_CRITICAL | LM_ALERT | LM_EMERGENCY, ACE_Log_Msg::PROCESS);
}

// Texts of every record of every file in dir, stamps removed from the front end's lines.
inline std::vector<std::string> LoggedTexts(const std::string& dir) {
  static const std::regex stamp(R"(^\d{2}:\d{2}:\d{2}\.\d{6}\(\d+\|\d+\) )");
  std::vector<std::string> out;
  for (const std::string& name : FilesIn(dir)) {
    const File f = Decode(dir + "/" + name);
    EXPECT_TRUE(f.readable) << name;
    for (const auto& r : f.records) out.push_back(std::regex_replace(r.text, stamp, ""));
  }
  return out;
}

}  // namespace ctlgtest
