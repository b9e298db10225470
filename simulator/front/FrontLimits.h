// Flow control of the trade front, per session, as the trading platform's
// fronts apply it (README.md in this folder). 0 switches a limit off.
#pragma once

#include <cstdint>
#include <string>

#include "CtpWire.h"
#include "auth/LoginThrottle.h"

namespace sim {

struct FrontLimits {
  int queriesInFlight = 1;     // queries sent and not yet answered to the last record
  int queriesPerSecond = 1;    // queries per rolling second
  int messagesPerSecond = 6;   // every request; the excess is held for the next second
  int ordersPerSecond = 6;     // inserts reaching the exchange; the excess is refused
  int sessionsPerAccount = 6;  // trade sessions logged in (or past their password check) as one account

  // Not flow control but the front's own safety: they stay on in Unlimited().
  // Requests read from one connection and not yet handed to the exchange
  // (waiting for the request thread, for a later second or for the
  // session's login); beyond it the connection is closed.
  int heldRequests = 1024;
  // Requests refused for want of a login before a connection is closed.
  int refusedBeforeLogin = 64;

  static FrontLimits Unlimited() { return FrontLimits{0, 0, 0, 0, 0}; }
};

// What the limits did, per front.
struct FlowCounters {
  std::int64_t queriesRefused = 0;     // answered "CTP:查询未就绪，请稍后重试"
  std::int64_t ordersRefused = 0;      // refused "CTP:下单频率限制"
  std::int64_t loginsRefused = 0;      // over the sessions of one account
  std::int64_t messagesHeld = 0;       // served in a later second
  std::int64_t connectionsClosed = 0;  // over heldRequests or refusedBeforeLogin
  std::int64_t loginsDelayed = 0;      // checked late after failed logins (LoginThrottle)
  std::int64_t loginsDropped = 0;      // connection gone before the password was checked
};

// Error ids of the front's own refusals.
constexpr int kErrFrontQueryNotReady = 90;
constexpr int kErrFrontOrderRate = 91;
constexpr int kErrFrontTooManySessions = 92;

// A front's own refusal of a login: the request's broker and user with the
// error.
ctpwire::Envelope RefusedLoginAnswer(const CThostFtdcReqUserLoginField& req, int requestId, int errorId,
                                     const std::string& text);
// The answer to a login that finds every session place of its user taken:
// 92 "CTP:用户登录会话数超过上限".
ctpwire::Envelope TooManySessionsAnswer(const CThostFtdcReqUserLoginField& req, int requestId);
// The answer to a login, on a connection logged in as one user, of another:
// 3 "CTP:不合法的登录", its password not checked. A connection that has
// logged in cannot guess other names.
ctpwire::Envelope OtherUserAnswer(const CThostFtdcReqUserLoginField& req, int requestId);

// Reads "name value" lines ('#' starts a comment) into *limits over its
// defaults. A missing file keeps the defaults; a bad line is an error.
bool LoadFrontLimits(const std::string& path, FrontLimits* limits, std::string* error);

}  // namespace sim
