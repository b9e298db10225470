#include "front/FrontLimits.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "exchange/ErrorCodes.h"

namespace sim {

ctpwire::Envelope RefusedLoginAnswer(const CThostFtdcReqUserLoginField& req, int requestId, int errorId,
                                     const std::string& text) {
  CThostFtdcRspUserLoginField rsp;
  std::memset(&rsp, 0, sizeof rsp);
  std::memcpy(rsp.BrokerID, req.BrokerID, sizeof rsp.BrokerID);
  std::memcpy(rsp.UserID, req.UserID, sizeof rsp.UserID);
  ctpwire::Envelope answer;
  answer.set_type(ctpwire::RSP_USER_LOGIN);
  answer.set_request_id(requestId);
  answer.set_is_last(true);
  ctpwire::SetRecord(answer, &rsp);
  ctpwire::SetError(answer, errorId, text);
  return answer;
}

ctpwire::Envelope TooManySessionsAnswer(const CThostFtdcReqUserLoginField& req, int requestId) {
  return RefusedLoginAnswer(req, requestId, kErrFrontTooManySessions, "CTP:用户登录会话数超过上限");
}

ctpwire::Envelope OtherUserAnswer(const CThostFtdcReqUserLoginField& req, int requestId) {
  return RefusedLoginAnswer(req, requestId, kErrInvalidLogin, ErrorText(kErrInvalidLogin));
}

bool LoadFrontLimits(const std::string& path, FrontLimits* limits, std::string* error) {
  std::ifstream in(path);
  if (!in) return true;
  const struct {
    const char* name;
    int FrontLimits::*field;
  } keys[] = {
      {"query_in_flight", &FrontLimits::queriesInFlight},         {"query_per_second", &FrontLimits::queriesPerSecond},
      {"message_per_second", &FrontLimits::messagesPerSecond},    {"order_per_second", &FrontLimits::ordersPerSecond},
      {"sessions_per_account", &FrontLimits::sessionsPerAccount},
  };
  FrontLimits result = *limits;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string name, value, extra;
    if (!(words >> name)) continue;
    const auto fail = [&](const std::string& what) {
      if (error) *error = path + ":" + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (!(words >> value) || (words >> extra)) return fail("expected \"name value\"");
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 1000000)
      return fail("value must be a whole number from 0 to 1000000");
    bool known = false;
    for (const auto& k : keys) {
      if (name == k.name) {
        result.*(k.field) = static_cast<int>(v);
        known = true;
      }
    }
    if (!known) return fail("unknown limit \"" + name + "\"");
  }
  *limits = result;
  return true;
}

}  // namespace sim
