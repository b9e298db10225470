#include "BackOfficeServer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "FramedServer.h"
#include "HFT.pb.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "exchange/PasswordHash.h"

namespace simbo {
namespace {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "backoffice: %s\n", line);
}

// Texts kept in the state file must be single words.
bool IsWord(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ') return false;
  }
  return true;
}

// An empty date is kept as "-" so that every state line has all its words.
std::string DateWord(const std::string& date) { return date.empty() ? "-" : date; }
std::string DateText(const std::string& word) { return word == "-" ? "" : word; }

bool ParseInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

std::string Reply(int identify, int requestNo, std::uint64_t session, int retcode, const std::string& text,
                  const std::string& payload) {
  HFT::MessagePackage pkg;
  pkg.set_identify(static_cast<uint32_t>(identify));
  pkg.set_islast(1);
  pkg.set_private_no(requestNo);
  pkg.set_session_id(static_cast<uint32_t>(session));
  pkg.set_retcode(static_cast<uint32_t>(retcode));
  if (!text.empty()) pkg.set_echo_info(text);
  pkg.set_serialized(payload);
  return pkg.SerializeAsString();
}

// A stored password line with a fresh random salt.
std::string NewPasswordLine(const std::string& password) {
  std::random_device rd;
  std::string salt(16, '\0');
  for (char& c : salt) c = static_cast<char>(rd());
  return sim::MakePasswordLine(password, salt);
}

}  // namespace

class BackOfficeServer::NetHandler : public knet::FramedServer::Handler {
 public:
  explicit NetHandler(BackOfficeServer& owner) : m_owner(owner) {}
  void OnOpen(const knet::ConnectionPtr&) override {}
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    std::vector<std::string> replies;
    const bool ok = m_owner.HandleFrame(conn->Id(), payload, replies);
    for (const std::string& r : replies) conn->Send(r);
    return ok;
  }
  void OnClose(const knet::ConnectionPtr& conn) override { m_owner.EndSession(conn->Id()); }

 private:
  BackOfficeServer& m_owner;
};

BackOfficeServer::BackOfficeServer() = default;

BackOfficeServer::~BackOfficeServer() { Close(); }

bool BackOfficeServer::LoadData(const std::string& dataFile, std::string* reason) {
  std::ifstream in(dataFile, std::ios::binary);
  if (!in) {
    if (reason) *reason = "cannot read " + dataFile;
    return false;
  }
  std::map<std::string, TraderRecord> traders;
  std::vector<std::string> notices;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "trader") {
      std::string id, stored, extra;
      words >> id >> stored;
      if (id.empty() || !sim::IsPasswordLine(stored) || (words >> extra)) {
        if (reason) *reason = dataFile + ":" + std::to_string(number) + ": malformed trader line";
        return false;
      }
      traders[id] = TraderRecord{stored};
    } else if (kind == "notice") {
      notices.push_back(line.size() > 7 ? line.substr(7) : std::string());
    } else {
      if (reason) *reason = dataFile + ":" + std::to_string(number) + ": unknown line";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& [id, rec] : traders) m_traders[id] = rec;
  m_notices.insert(m_notices.end(), notices.begin(), notices.end());
  return true;
}

void BackOfficeServer::AddTrader(const std::string& clientId, const std::string& password) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_traders[clientId] = TraderRecord{NewPasswordLine(password)};
}

void BackOfficeServer::AddNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_notices.push_back(text);
}

bool BackOfficeServer::UseStateFile(const std::string& stateFile, std::string* reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!LoadStateLocked(stateFile, reason)) return false;
  m_stateFile = stateFile;
  return true;
}

bool BackOfficeServer::LoadStateLocked(const std::string& file, std::string* reason) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;  // first run
  std::map<std::string, TraderRecord> passwords;
  std::map<std::string, int> maxBatch;
  std::map<BatchKey, int> batches;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;  // a blank line
    bool ok = false;
    if (w[0] == "password" && w.size() == 3 && sim::IsPasswordLine(w[2])) {
      passwords[w[1]] = TraderRecord{w[2]};
      ok = true;
    } else if (w[0] == "maxbatch" && w.size() == 3) {
      int n;
      ok = ParseInt(w[2], n);
      if (ok) maxBatch[w[1]] = n;
    } else if (w[0] == "batch" && w.size() == 7) {
      int local, front, session, batch;
      ok = ParseInt(w[3], local) && ParseInt(w[4], front) && ParseInt(w[5], session) && ParseInt(w[6], batch);
      if (ok) batches[BatchKey{w[1], DateText(w[2]), local, front, session}] = batch;
    }
    if (!ok) {
      if (reason) *reason = file + ":" + std::to_string(number) + ": malformed state line";
      return false;
    }
  }
  for (auto& [id, rec] : passwords) m_traders[id] = rec;
  for (auto& [id, n] : maxBatch) m_maxBatch[id] = n;
  for (auto& [key, n] : batches) m_batches[key] = n;
  return true;
}

void BackOfficeServer::SaveLocked() {
  if (m_stateFile.empty()) return;
  std::ostringstream out;
  out << "# Back-office state of the simulator; rewritten after every change.\n";
  for (const auto& [id, rec] : m_traders) out << "password " << id << ' ' << rec.line << '\n';
  for (const auto& [id, n] : m_maxBatch) out << "maxbatch " << id << ' ' << n << '\n';
  for (const auto& [key, n] : m_batches) {
    out << "batch " << std::get<0>(key) << ' ' << DateWord(std::get<1>(key)) << ' ' << std::get<2>(key) << ' '
        << std::get<3>(key) << ' ' << std::get<4>(key) << ' ' << n << '\n';
  }
  const std::string tmp = m_stateFile + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.flush();
    if (!f) {
      Log("cannot write %s", tmp.c_str());
      return;
    }
  }
  if (std::rename(tmp.c_str(), m_stateFile.c_str()) != 0) Log("cannot replace %s", m_stateFile.c_str());
}

bool BackOfficeServer::Open(int port) {
  Close();
  m_handler = std::make_unique<NetHandler>(*this);
  knet::FramedServer::Options options;
  options.maxFrame = zephsvr::kMaxFrame;
  m_server = std::make_unique<knet::FramedServer>(*m_handler, options, "backoffice");
  if (!m_server->Open(port)) {
    m_server.reset();
    m_handler.reset();
    return false;
  }
  return true;
}

int BackOfficeServer::Port() const { return m_server ? m_server->Port() : 0; }

void BackOfficeServer::Close() {
  if (m_server) m_server->Close();
  m_server.reset();
  m_handler.reset();
}

void BackOfficeServer::EndSession(std::uint64_t sessionId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessions.erase(sessionId);
}

int BackOfficeServer::MaxBatchNo(const std::string& clientId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_maxBatch.find(clientId);
  return it == m_maxBatch.end() ? 0 : it->second;
}

bool BackOfficeServer::CheckPassword(const std::string& clientId, const std::string& password) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_traders.find(clientId);
  return it != m_traders.end() && sim::VerifyPassword(it->second.line, password);
}

// The account's records of the asked date and of the latest earlier date on
// file: a night session's orders carry the calendar date before the trading
// day's.
std::vector<BatchRecord> BackOfficeServer::BatchRecords(const std::string& accountNo,
                                                        const std::string& tradeDate) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return RecordsLocked(accountNo, tradeDate);
}

std::vector<BatchRecord> BackOfficeServer::RecordsLocked(const std::string& accountNo,
                                                         const std::string& tradeDate) const {
  std::string earlier;
  for (const auto& [key, n] : m_batches) {
    if (std::get<0>(key) == accountNo && std::get<1>(key) < tradeDate && std::get<1>(key) > earlier) {
      earlier = std::get<1>(key);
    }
  }
  std::vector<BatchRecord> out;
  for (const auto& [key, n] : m_batches) {
    if (std::get<0>(key) != accountNo) continue;
    if (std::get<1>(key) != tradeDate && (earlier.empty() || std::get<1>(key) != earlier)) continue;
    out.push_back(
        BatchRecord{std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key), std::get<4>(key), n});
  }
  return out;
}

bool BackOfficeServer::HandleFrame(std::uint64_t sessionId, const std::string& payload,
                                   std::vector<std::string>& replies) {
  HFT::MessagePackage pkg;
  if (!pkg.ParseFromString(payload)) {
    Log("session %llu: unreadable frame of %zu bytes, connection closed", static_cast<unsigned long long>(sessionId),
        payload.size());
    return false;
  }
  const int identify = static_cast<int>(pkg.identify());
  const int requestNo = pkg.private_no();
  const std::string& body = pkg.serialized();
  auto reply = [&](int id, int retcode, const std::string& text, const std::string& data) {
    replies.push_back(Reply(id, requestNo, sessionId, retcode, text, data));
  };

  std::lock_guard<std::mutex> lock(m_mutex);
  Session& session = m_sessions[sessionId];

  if (identify == zephsvr::kIdReqLogin) {
    HFT::ReqLoginData req;
    if (!req.ParseFromString(body)) {
      Log("session %llu: unreadable login request dropped", static_cast<unsigned long long>(sessionId));
      reply(zephsvr::kIdRspLogin, zephsvr::kResultBadRequest, "登录请求无法解析", "");
      return true;
    }
    auto it = m_traders.find(req.client_id());
    if (it == m_traders.end() || !sim::VerifyPassword(it->second.line, req.password())) {
      Log("session %llu: login of %s refused", static_cast<unsigned long long>(sessionId), req.client_id().c_str());
      reply(zephsvr::kIdRspLogin, zephsvr::kResultBadLogin, "用户名或密码错误", "");
      return true;
    }
    session.trader = req.client_id();
    session.loggedIn = true;
    if (const knet::ConnectionPtr conn = m_server ? m_server->Find(sessionId) : nullptr) conn->MarkLoggedIn();
    HFT::RspLoginData rsp;
    HFT::ReqLoginData* echo = rsp.mutable_rsplogin();
    echo->set_client_id(req.client_id());
    std::string notice;
    for (const std::string& n : m_notices) notice += n;
    if (!notice.empty()) rsp.set_notify_msg(notice);
    Log("session %llu: %s logged in", static_cast<unsigned long long>(sessionId), req.client_id().c_str());
    reply(zephsvr::kIdRspLogin, zephsvr::kResultOk, "", rsp.SerializeAsString());
    return true;
  }

  // Answer number of each request that has one.
  int answerId = 0;
  switch (identify) {
    case HFT_ID_MODIFY_CUST_PASSWORD:
      answerId = HFT_ID_RSP_MODIFY_CUST_PASSWORD;
      break;
    case HFT_ID_QRY_MAX_BATCH_NO:
      answerId = HFT_ID_QRY_MAX_BATCH_NO;
      break;
    case HFT_ID_QRY_ORDER_BATCH_INFO:
      answerId = HFT_ID_RSP_ORDER_BATCH_INFO;
      break;
    case HFT_ID_MAX_BATCH_NO:
    case HFT_ID_ORDER_BATCH_INFO:
      break;
    default:
      Log("session %llu: message %d not known, dropped", static_cast<unsigned long long>(sessionId), identify);
      return true;
  }
  auto refuse = [&](int retcode, const char* text, const char* why) {
    Log("session %llu: message %d refused: %s", static_cast<unsigned long long>(sessionId), identify, why);
    if (answerId != 0) reply(answerId, retcode, text, "");
    return true;
  };
  if (!session.loggedIn) return refuse(zephsvr::kResultNotLoggedIn, "请先登录", "not logged in");

  switch (identify) {
    case HFT_ID_MODIFY_CUST_PASSWORD: {
      HFT::ModifyCustPassword req;
      if (!req.ParseFromString(body)) return refuse(zephsvr::kResultBadRequest, "请求无法解析", "unreadable");
      if (req.client_id() != session.trader) {
        return refuse(zephsvr::kResultWrongClient, "用户名与登录用户不符", "client id is not the session's");
      }
      TraderRecord& rec = m_traders[session.trader];
      if (!sim::VerifyPassword(rec.line, req.old_password())) {
        return refuse(zephsvr::kResultBadPassword, "原密码错误", "old password wrong");
      }
      if (req.new_password().empty()) return refuse(zephsvr::kResultBadPassword, "新密码不能为空", "empty");
      rec.line = NewPasswordLine(req.new_password());
      SaveLocked();
      Log("session %llu: password of %s changed", static_cast<unsigned long long>(sessionId), session.trader.c_str());
      reply(answerId, zephsvr::kResultOk, "修改密码成功", "");
      return true;
    }
    case HFT_ID_MAX_BATCH_NO: {
      HFT::MaxBatchNo req;
      if (!req.ParseFromString(body)) return refuse(zephsvr::kResultBadRequest, "", "unreadable");
      if (req.client_id() != session.trader) return refuse(zephsvr::kResultWrongClient, "", "foreign client id");
      int& stored = m_maxBatch[session.trader];
      if (req.max_batch_no() > stored) stored = req.max_batch_no();
      SaveLocked();
      return true;
    }
    case HFT_ID_QRY_MAX_BATCH_NO: {
      HFT::QryMaxBatchNo req;
      if (!req.ParseFromString(body)) return refuse(zephsvr::kResultBadRequest, "请求无法解析", "unreadable");
      if (req.client_id() != session.trader) {
        return refuse(zephsvr::kResultWrongClient, "用户名与登录用户不符", "foreign client id");
      }
      HFT::MaxBatchNo rsp;
      rsp.set_client_id(session.trader);
      auto it = m_maxBatch.find(session.trader);
      rsp.set_max_batch_no(it == m_maxBatch.end() ? 0 : it->second);
      reply(answerId, zephsvr::kResultOk, "", rsp.SerializeAsString());
      return true;
    }
    case HFT_ID_ORDER_BATCH_INFO: {
      HFT::OrderBatchInfoArray req;
      if (!req.ParseFromString(body)) return refuse(zephsvr::kResultBadRequest, "", "unreadable");
      int kept = 0;
      for (const HFT::OrderBatchInfo& r : req.order_batch_info_list()) {
        if (!IsWord(r.account_no()) || (!r.trade_date().empty() && !IsWord(r.trade_date())) || r.trade_date() == "-") {
          Log("session %llu: batch record with unusable account or date dropped",
              static_cast<unsigned long long>(sessionId));
          continue;
        }
        m_batches[BatchKey{r.account_no(), r.trade_date(), r.local_no(), r.front_id(), r.session_id()}] = r.batch_no();
        ++kept;
      }
      if (kept > 0) SaveLocked();
      return true;
    }
    case HFT_ID_QRY_ORDER_BATCH_INFO: {
      HFT::QryOrderBatchInfo req;
      if (!req.ParseFromString(body)) return refuse(zephsvr::kResultBadRequest, "请求无法解析", "unreadable");
      HFT::OrderBatchInfoArray rsp;
      for (const BatchRecord& rec : RecordsLocked(req.account_no(), req.trade_date())) {
        HFT::OrderBatchInfo* r = rsp.add_order_batch_info_list();
        r->set_account_no(rec.account_no);
        r->set_trade_date(rec.trade_date);
        r->set_local_no(rec.local_no);
        r->set_front_id(rec.front_id);
        r->set_session_id(rec.session_id);
        r->set_batch_no(rec.batch_no);
      }
      reply(answerId, zephsvr::kResultOk, "", rsp.SerializeAsString());
      return true;
    }
  }
  return true;
}

}  // namespace simbo
