// What the window tests hand to the windows they make: the process's own
// store and settings, as the application does, and one registry each of order
// windows and login windows for the windows made without a main frame.
#pragma once

#include "Config.h"
#include "GlobleData.h"
#include "LoginWindows.h"
#include "OrderWindows.h"

inline CGlobleData& TestStore() { return *CGlobleDataManager::instance(); }
inline CConfig& TestConfig() { return *CConfigManager::instance(); }

// Never destroyed: a test deletes the order dialog it put here while Qt runs.
inline COrderWindows& TestOrderWindows() {
  static COrderWindows* windows = new COrderWindows;
  return *windows;
}

// Never destroyed: a back-office link made with it may outlive the test.
inline CLoginWindows& TestLoginWindows() {
  static CLoginWindows* windows = new CLoginWindows;
  return *windows;
}
