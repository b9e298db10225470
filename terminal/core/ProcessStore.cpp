// The process-wide store and settings. Only the program itself (and tests)
// ask for them; everything else is handed the objects it works on.
#include "Config.h"
#include "GlobleData.h"

CGlobleData* CGlobleDataManager::instance() {
  // Its saved quote tabs are the process-wide settings' tabs.
  static CGlobleData store(*CConfigManager::instance());
  return &store;
}
