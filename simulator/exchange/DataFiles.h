// The simulator's data directory: plain text files, UTF-8, described in
// simulator/README.md. Texts are converted to GBK on load.
#ifndef KESTRUM_SIM_DATA_FILES_H
#define KESTRUM_SIM_DATA_FILES_H

#include <string>
#include <vector>

namespace sim {

struct InstrumentData {
  std::string id, exchange, product, name;  // name in GBK
  double tick = 0;
  int multiple = 0;
  double longMargin = 0, shortMargin = 0;  // by money
  double openByMoney = 0, openByVolume = 0;
  double closeByMoney = 0, closeByVolume = 0;
  double closeTodayByMoney = 0, closeTodayByVolume = 0;
  double preSettlement = 0, preClose = 0, upperLimit = 0, lowerLimit = 0;
  double preOpenInterest = 0;
  int deliveryYear = 0, deliveryMonth = 0;
  std::string startDeliv, endDeliv;
  int maxVolume = 0;
};

struct AccountData {
  std::string id, passwordLine, name, idCard, telephone, address;  // texts in GBK
  double funds = 0;
};

struct YdPositionData {
  std::string account, instrument;
  char direction = '2';  // '2' long, '3' short
  char hedge = '1';      // '1' speculation, '3' hedge
  int volume = 0;
};

struct BankData {
  std::string id, branch, name;  // name in GBK
};

struct BankAccountData {
  std::string account, bankId, branch, bankAccount;
  char accType = '1';
};

struct MarketData {
  std::string brokerId, tradingDay, systemName, mdUser;
  std::vector<InstrumentData> instruments;
  std::vector<AccountData> accounts;
  std::vector<YdPositionData> positions;
  std::vector<BankData> banks;
  std::vector<BankAccountData> bankAccounts;
};

// Loads every file of the directory. False with "file:line: what" in *error
// for a missing file, a malformed line or a value that does not fit.
bool LoadMarketData(const std::string& dir, MarketData* data, std::string* error);

// UTF-8 to GBK; false when the text has no GBK form.
bool Utf8ToGbk(const std::string& in, std::string* out);

}  // namespace sim

#endif
