#include "BackOfficeServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "FramedServer.h"
#include "HFT.pb.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "auth/PasswordHash.h"
#include "state/StateTrailer.h"
#include "state/StateWriter.h"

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

// The state file's first line; files of version 2 (changes appended one a
// line, no saves) and of the first version (no first line) still load.
const char kStateHeader[] = "kestrum-backoffice-state 3";
const char kStateHeaderV2[] = "kestrum-backoffice-state 2";
// Frames a session may send while its login (or a password change) is being
// checked, and their bytes: per session before its login and after, and in
// all sessions together (a frame that would pass a bound closes its
// connection). The waiting logins (at most 256) hold at most 16 MiB.
const std::size_t kMaxHeldFrames = 64;
const std::size_t kMaxHeldBytesBeforeLogin = std::size_t(64) << 10;
const std::size_t kMaxHeldBytesPerSession = std::size_t(1) << 20;
const std::size_t kMaxHeldBytes = std::size_t(32) << 20;
// A frame before the login (a login is a few hundred bytes).
const std::size_t kMaxFrameBeforeLogin = 4096;
// Sessions whose peers left with frames behind a login still being checked,
// in all and from one address.
const std::size_t kMaxLingering = 256;
const std::size_t kMaxLingeringPerPeer = 4;
// Answers a connection may leave unread: a request that finds more of them
// waiting closes it (a client that asks without reading); more queued at
// once closes it too (FramedServer::Options::maxQueuedBytes). The largest
// answer (two dates' batch records) is about 640 KB.
const std::size_t kMaxUnreadAtRequest = std::size_t(1) << 20;
const std::size_t kMaxQueuedPerConnection = std::size_t(4) << 20;
// Answers all sessions of one trader may leave unread: one more closes the
// trader's session with the most of them.
const std::size_t kMaxQueuedPerTrader = std::size_t(16) << 20;
// Query answers kept made, for clients asking the same again: their bytes
// and their keys', and what the map spends on each beside them (so that many
// small answers count as what they cost).
const std::size_t kMaxCachedAnswerBytes = std::size_t(4) << 20;
const std::size_t kAnswerEntryBytes =
    sizeof(std::pair<const std::tuple<std::string, std::string, std::string>, std::string>) + 4 * sizeof(void*);
// Frames of at least this size count, once their session has ended, towards
// handing free memory back (kTrimBytes).
const std::size_t kLargeFrameBytes = std::size_t(64) << 10;
// Unread answers freed with their sessions after which the allocator hands
// its free memory back to the system.
const std::size_t kTrimBytes = std::size_t(8) << 20;
// Bytes of a name from the wire that go into a log line: a trader id field.
const std::size_t kNameLogBytes = 16;
// Account numbers and dates of batch records are short words.
const std::size_t kMaxAccountBytes = 32;
const std::size_t kMaxDateBytes = 16;

// Texts kept in the state file must be single words.
bool IsWord(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

// A text from the wire as it may go into a log line: cut to its field's
// length, anything but printable ASCII as \xHH, so that it cannot break or
// forge a line (nor pass a line or paragraph separator to a log viewer).
std::string LogText(const std::string& raw, std::size_t most) {
  std::string out;
  const std::size_t n = std::min(raw.size(), most);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c >= 0x7f || c == '\\' || c == '"') {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (raw.size() > n) out += "...";
  return "\"" + out + "\"";
}
std::string LogName(const std::string& raw) { return LogText(raw, kNameLogBytes); }

// Parses without protobuf's own log line for a message that misses a
// required field: a peer could cause one per frame.
template <class M>
bool Parse(M& message, const std::string& bytes) {
  return message.ParsePartialFromString(bytes) && message.IsInitialized();
}

std::vector<std::string> WordsOf(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  return w;
}

// An empty date is kept as "-" so that every state line has all its words.
std::string DateWord(const std::string& date) { return date.empty() ? "-" : date; }
std::string DateText(const std::string& word) { return word == "-" ? "" : word; }
// Records of files without owners are kept with the owner "-".
std::string OwnerWord(const std::string& owner) { return owner.empty() ? "-" : owner; }
std::string OwnerText(const std::string& word) { return word == "-" ? "" : word; }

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
  // The payload is the last field (7, serialized) as protobuf writes it:
  // appended here, a large answer is copied once rather than twice.
  std::string out = pkg.SerializeAsString();
  out.reserve(out.size() + 11 + payload.size());
  out += static_cast<char>(7 << 3 | 2);
  for (std::size_t n = payload.size();; n >>= 7) {
    if (n < 0x80) {
      out += static_cast<char>(n);
      break;
    }
    out += static_cast<char>((n & 0x7f) | 0x80);
  }
  out += payload;
  return out;
}

// A stored password line with a fresh random salt.
std::string NewPasswordLine(const std::string& password) {
  std::random_device rd;
  std::string salt(16, '\0');
  for (char& c : salt) c = static_cast<char>(rd());
  return sim::MakePasswordLine(password, salt);
}

// The answer number of a request after the login: 0 for those without an
// answer, -1 for a message the server does not know.
int AnswerIdOf(int identify) {
  switch (identify) {
    case HFT_ID_MODIFY_CUST_PASSWORD:
      return HFT_ID_RSP_MODIFY_CUST_PASSWORD;
    case HFT_ID_QRY_MAX_BATCH_NO:
      return HFT_ID_QRY_MAX_BATCH_NO;
    case HFT_ID_QRY_ORDER_BATCH_INFO:
      return HFT_ID_RSP_ORDER_BATCH_INFO;
    case HFT_ID_MAX_BATCH_NO:
    case HFT_ID_ORDER_BATCH_INFO:
      return 0;
    default:
      return -1;
  }
}

// The iterations of a stored line (IsPasswordLine), 0 when unreadable.
int IterationsOf(const std::string& line) {
  const std::size_t first = line.find('$');
  if (first == std::string::npos) return 0;
  return std::atoi(line.c_str() + first + 1);
}

}  // namespace

void BackOfficeServer::GatedLog(knet::BurstLog& gate, const char* format, ...) {
  std::uint64_t count = 0;
  if (!gate.Due(count)) return;
  const std::uint64_t left = count - 1;  // the events before this one's
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (left > 0)
    Log("%s (%llu like it not written since the last such line)", line, static_cast<unsigned long long>(left));
  else
    Log("%s", line);
}

class BackOfficeServer::NetHandler : public knet::FramedServer::Handler {
 public:
  explicit NetHandler(BackOfficeServer& owner) : m_owner(owner) {}
  void OnOpen(const knet::ConnectionPtr& conn) override {
    std::lock_guard<std::mutex> lock(m_owner.m_mutex);
    Session& s = m_owner.m_sessions[conn->Id()];
    s.conn = conn;
    s.peer = conn->PeerAddress();
    s.opened = Clock::now();
  }
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    return m_owner.OnNetFrame(conn, payload);
  }
  void OnClose(const knet::ConnectionPtr& conn) override { m_owner.EndSession(conn->Id()); }

 private:
  BackOfficeServer& m_owner;
};

BackOfficeServer::BackOfficeServer() : m_dummyLine(NewPasswordLine("-")) {}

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
      if (id.empty() || id == "-" || !sim::IsPasswordLine(stored) || (words >> extra)) {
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
  // An unknown name is checked with as many iterations as the traders on file.
  if (!traders.empty()) {
    const int iterations = IterationsOf(traders.begin()->second.line);
    if (iterations > 0 && iterations != IterationsOf(m_dummyLine))
      m_dummyLine = sim::MakePasswordLine("-", "kestrum-sim unknown trader", iterations);
  }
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

void BackOfficeServer::SetLimits(const BackOfficeLimits& limits) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_limits = limits;
  m_throttle.SetPolicy(ThrottlePolicy(limits));
}

bool BackOfficeServer::UseStateFile(const std::string& stateFile, std::string* reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return LoadStateLocked(stateFile, reason);
}

// ---- state file --------------------------------------------------------------------
//
//   kestrum-backoffice-state 3
//   password ID PASSWORD-LINE
//   maxbatch ID N
//   batch OWNER ACCOUNT DATE LOCAL FRONT SESSION BATCH
//   end LINES CHECKSUM                     (state/StateTrailer.h)
//   + CHECKSUM LINE                        a change appended since: one of the
//                                          lines above, or "forget OWNER DATE"
//   = SAVE LINES CHECKSUM                  closes the changes of one message
// Version 2 has no closing lines (each change stands alone); the first
// version has no header, no end line, no owners and no appended changes.

std::string BackOfficeServer::StateLineOf(const BatchKey& key, int batchNo) const {
  return "batch " + OwnerWord(std::get<0>(key)) + ' ' + std::get<1>(key) + ' ' + DateWord(std::get<2>(key)) + ' ' +
         std::to_string(std::get<3>(key)) + ' ' + std::to_string(std::get<4>(key)) + ' ' +
         std::to_string(std::get<5>(key)) + ' ' + std::to_string(batchNo);
}

// One record line of the state file, applied; false when it is malformed.
bool BackOfficeServer::ApplyStateLine(const std::string& line) {
  const std::vector<std::string> w = WordsOf(line);
  if (w.empty()) return false;
  ForgetAnswersLocked();
  if (w[0] == "password" && w.size() == 3 && sim::IsPasswordLine(w[2])) {
    m_traders[w[1]] = TraderRecord{w[2]};
    return true;
  }
  if (w[0] == "maxbatch" && w.size() == 3) {
    int n;
    if (!ParseInt(w[2], n)) return false;
    m_maxBatch[w[1]] = n;
    return true;
  }
  if (w[0] == "batch" && (w.size() == 7 || w.size() == 8)) {
    const std::size_t o = w.size() - 7;  // the first version has no owner
    int local, front, session, batch;
    if (!ParseInt(w[3 + o], local) || !ParseInt(w[4 + o], front) || !ParseInt(w[5 + o], session) ||
        !ParseInt(w[6 + o], batch))
      return false;
    const std::string owner = o == 1 ? OwnerText(w[1]) : std::string();
    const BatchKey key{owner, w[1 + o], DateText(w[2 + o]), local, front, session};
    auto [it, added] = m_batches.emplace(key, batch);
    if (!added) it->second = batch;
    if (added && !owner.empty()) ++m_recordsPerDay[{owner, std::get<2>(key)}];
    return true;
  }
  if (w[0] == "forget" && w.size() == 3) {
    const std::string owner = OwnerText(w[1]), date = DateText(w[2]);
    for (auto it = m_batches.lower_bound(BatchKey{owner, "", "", INT_MIN, INT_MIN, INT_MIN});
         it != m_batches.end() && std::get<0>(it->first) == owner;) {
      if (std::get<2>(it->first) == date) {
        it = m_batches.erase(it);
      } else {
        ++it;
      }
    }
    m_recordsPerDay.erase({owner, date});
    return true;
  }
  return false;
}

bool BackOfficeServer::LoadStateLocked(const std::string& file, std::string* reason) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return OpenWriterLocked(file, false, 0, reason);  // first run
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  auto fail = [&](int number, const std::string& what) {
    if (reason) *reason = file + (number > 0 ? ":" + std::to_string(number) : std::string()) + ": " + what;
    return false;
  };
  // Never written so by the server: a file truncated to nothing (a full disk,
  // a copy that failed) is not taken for a fresh start, which would undo
  // changed passwords and forget batch numbers.
  if (text.empty()) return fail(0, "empty; the file is left as it is (remove it to start afresh)");

  auto firstLineIs = [&](const char* header) {
    return text.compare(0, std::strlen(header) + 1, std::string(header) + "\n") == 0;
  };
  const bool saves = firstLineIs(kStateHeader), perLine = firstLineIs(kStateHeaderV2);
  const bool versioned = saves || perLine;
  std::size_t bodySize = text.size(), restAt = text.size();
  if (versioned) {
    std::string why;
    if (!sim::CheckEndLine(text, &bodySize, &restAt, &why)) return fail(0, why + "; the file is left as it is");
  }
  sim::Saves read;
  if (saves) {
    std::string why;
    if (!sim::ReadSaves(text, restAt, 1, &read, &why)) return fail(0, why + "; the file is left as it is");
  }

  // Read into the members, put back as they were when the file is refused.
  const auto traders = m_traders;
  const auto maxBatch = m_maxBatch;
  const auto batches = m_batches;
  const auto perDay = m_recordsPerDay;
  auto refuse = [&](int number, const std::string& what) {
    m_traders = traders;
    m_maxBatch = maxBatch;
    m_batches = batches;
    ForgetAnswersLocked();
    m_recordsPerDay = perDay;
    return fail(number, what);
  };

  int number = 0;
  std::size_t at = 0;
  for (; at < bodySize; ++number) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos || nl > bodySize) nl = bodySize;
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (number == 0 && versioned) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || WordsOf(line).empty()) continue;
    if (!ApplyStateLine(line)) return refuse(number + 1, "malformed state line");
  }
  number = versioned ? number + 1 : number;

  if (saves) {
    // The changes of every whole save; a save cut short by a crash while it
    // was written is left out as a whole, and the next change writes the
    // file whole (appending behind a cut save would damage the file).
    for (std::size_t c = 0; c < read.changes.size();) {
      const std::size_t nl = read.changes.find('\n', c);
      if (!ApplyStateLine(read.changes.substr(c, nl - c)))
        return refuse(0, "a change after the end line is malformed; the file is left as it is");
      c = nl + 1;
    }
    if (read.leftOut > 0)
      Log("%s: the last save was cut short while it was written (%zu lines); left out", file.c_str(), read.leftOut);
    m_saves = read.last;
    return OpenWriterLocked(file, read.leftOut == 0, static_cast<int>(sim::CountLines(text.substr(restAt))), reason);
  }

  // Version 2: changes appended one a line, each with its own checksum. The
  // last one may be cut short by a crash while it was written: it is left
  // out. Either way the next change writes the file whole in this version.
  for (at = restAt; at < text.size(); ++number) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      Log("%s: the last change was cut short while it was written; left out", file.c_str());
      break;
    }
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    std::string change;
    if (!sim::ChangeOf(line, &change) || !ApplyStateLine(change))
      return refuse(number + 1, "damaged change line; the file is left as it is");
  }
  return OpenWriterLocked(file, false, 0, reason);
}

// The writer holds the state file's folder, the file and a spare descriptor
// from now on, so that no shortage of descriptors stops a save.
bool BackOfficeServer::OpenWriterLocked(const std::string& file, bool append, int appended, std::string* reason) {
  auto writer = std::make_unique<sim::StateWriter>();
  std::string error;
  if (!writer->Open(file, &error)) {
    if (reason) *reason = error;
    return false;
  }
  if (!append) writer->StopAppending();
  m_writer = std::move(writer);
  m_appended = append ? appended : 0;
  return true;
}

bool BackOfficeServer::RewriteLocked() {
  std::string body = std::string(kStateHeader) + "\n";
  for (const auto& [id, rec] : m_traders) body += "password " + id + ' ' + rec.line + '\n';
  for (const auto& [id, n] : m_maxBatch) body += "maxbatch " + id + ' ' + std::to_string(n) + '\n';
  for (const auto& [key, n] : m_batches) body += StateLineOf(key, n) + '\n';
  std::string error;
  if (!m_writer->Rewrite(body + sim::EndLine(body), &error)) {
    Log("state not written whole: %s", error.c_str());
    return false;
  }
  m_appended = 0;
  m_saves = 0;
  return true;
}

// Appends the changes to the state file as one save (closed by its own
// line, so that a file cut inside it reads as it was before it); rewrites it
// whole when appending is not possible or enough changes have piled up (and
// appends after all when that fails). False when the changes are not on file.
bool BackOfficeServer::SaveLocked(const std::vector<std::string>& changes) {
  if (!m_writer || changes.empty()) return true;
  const std::size_t room =
      std::max<std::size_t>(static_cast<std::size_t>(std::max(m_limits.appendsBeforeRewrite, 0)), m_batches.size());
  if ((!m_writer->CanAppend() || m_appended + changes.size() > room) && RewriteLocked()) return true;
  if (m_writer->CanAppend()) {
    std::string text, error;
    for (const std::string& c : changes) text += sim::ChangeLine(c);
    text += sim::SaveLine(m_saves + 1, text);
    if (m_writer->Append(text, &error)) {
      ++m_saves;
      m_appended += static_cast<int>(changes.size()) + 1;
      return true;
    }
    Log("cannot append (%s); writing it whole", error.c_str());
    m_writer->StopAppending();
    if (RewriteLocked()) return true;
  }
  return false;
}

bool BackOfficeServer::Open(int port) {
  Close();
  m_handler = std::make_unique<NetHandler>(*this);
  knet::FramedServer::Options options;
  options.maxFrame = zephsvr::kMaxFrame;
  // Before its login a client sends nothing but the login, a few hundred
  // bytes: an unfinished frame of a connection that has not logged in pins
  // at most 4 KiB.
  options.maxFrameBeforeLogin = kMaxFrameBeforeLogin;
  options.maxQueuedBytes = kMaxQueuedPerConnection;
  m_server = std::make_unique<knet::FramedServer>(*m_handler, options, "backoffice");
  // Ready before the first connection: a login may arrive as soon as the
  // server listens.
  m_checks = std::make_unique<sim::LoginChecks>(m_throttle);
  if (!m_server->Open(port)) {
    m_checks.reset();
    m_server.reset();
    m_handler.reset();
    return false;
  }
  return true;
}

int BackOfficeServer::Port() const { return m_server ? m_server->Port() : 0; }

void BackOfficeServer::Close() {
  if (m_server) m_server->Close();
  std::unique_ptr<sim::LoginChecks> checks;
  {
    // Taken under the lock that the checks' answers read it under.
    std::lock_guard<std::mutex> lock(m_mutex);
    checks = std::move(m_checks);
  }
  if (checks) {
    // Waits for the checks running; those waiting are dropped.
    checks.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sessions whose peers left while their logins waited.
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
      it = it->second.closed ? EraseSessionLocked(it) : std::next(it);
    m_lingering = 0;
    m_lingeringAt.clear();
  }
  m_server.reset();
  m_handler.reset();
}

void BackOfficeServer::EndSession(std::uint64_t sessionId) {
  bool trim = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    trim = EndSessionLocked(sessionId);
  }
  // The allocator keeps what the unread answers of clients gone held; it
  // goes back to the system (a few milliseconds, outside the lock).
  if (trim) ::malloc_trim(0);
}

bool BackOfficeServer::EndSessionLocked(std::uint64_t sessionId) {
  auto it = m_sessions.find(sessionId);
  if (it == m_sessions.end()) return false;
  m_freedQueued += it->second.mostQueued + it->second.largeFrames;
  it->second.mostQueued = 0;
  it->second.largeFrames = 0;
  const auto trim = [this] {
    if (m_freedQueued < kTrimBytes) return false;
    m_freedQueued = 0;
    return true;
  };
  // Frames behind a login still being checked were sent before the peer
  // left (a report at exit): the checker handles them, then ends the
  // session. Bounded, as such sessions hold no connection.
  Session& s = it->second;
  const auto at = m_lingeringAt.find(s.peer);
  const std::size_t fromPeer = at == m_lingeringAt.end() ? 0 : at->second;
  if (s.busy && !s.held.empty() && m_lingering < kMaxLingering && fromPeer < kMaxLingeringPerPeer) {
    s.closed = true;
    s.conn.reset();
    ++m_lingering;
    ++m_lingeringAt[s.peer];
    // Checked after the logins whose clients wait for their answers.
    if (s.check != 0 && m_checks) m_checks->Behind(s.check);
    return trim();
  }
  // Its login, if one waits, is dropped with it: nobody is there for the answer.
  if (s.check != 0 && m_checks) m_checks->Drop(s.check);
  EraseSessionLocked(it);
  return trim();
}

std::map<std::uint64_t, BackOfficeServer::Session>::iterator BackOfficeServer::EraseSessionLocked(
    std::map<std::uint64_t, Session>::iterator it) {
  m_heldBytes -= it->second.heldBytes;
  const std::string trader = it->second.loggedIn ? it->second.trader : std::string();
  it = m_sessions.erase(it);
  if (!trader.empty()) ForgetAnswersOfLocked(trader);
  return it;
}

// The answers made for a trader are his alone: once no session of his is
// left, nobody asks them again soon, and what they hold goes back.
void BackOfficeServer::ForgetAnswersOfLocked(const std::string& trader) {
  for (const auto& [id, s] : m_sessions)
    if (s.loggedIn && s.trader == trader) return;
  auto it = m_answers.lower_bound(std::make_tuple(trader, std::string(), std::string()));
  std::size_t freed = 0;
  while (it != m_answers.end() && std::get<0>(it->first) == trader) {
    freed += it->second.size() + std::get<0>(it->first).size() + std::get<1>(it->first).size() +
             std::get<2>(it->first).size() + kAnswerEntryBytes;
    it = m_answers.erase(it);
  }
  m_answerBytes -= std::min(m_answerBytes, freed);
  m_freedQueued += freed;
  // A full cache is worth handing back at once.
  if (freed >= kMaxCachedAnswerBytes / 4) m_freedQueued = std::max(m_freedQueued, kTrimBytes);
}

void BackOfficeServer::ForgetLingeringLocked(std::map<std::uint64_t, Session>::iterator it) {
  auto at = m_lingeringAt.find(it->second.peer);
  if (at != m_lingeringAt.end() && --at->second == 0) m_lingeringAt.erase(at);
  --m_lingering;
  EraseSessionLocked(it);
}

std::size_t BackOfficeServer::SessionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessions.size();
}

std::size_t BackOfficeServer::CachedAnswerBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_answerBytes;
}

int BackOfficeServer::MaxBatchNo(const std::string& clientId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_maxBatch.find(clientId);
  return it == m_maxBatch.end() ? 0 : it->second;
}

// A password thread, as its check runs. Unknown names are checked against
// a stand-in, so that they take as long.
std::string BackOfficeServer::StoredLine(const std::string& clientId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_traders.find(clientId);
  return it == m_traders.end() ? m_dummyLine : it->second.line;
}

bool BackOfficeServer::CheckPassword(const std::string& clientId, const std::string& password) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_traders.find(clientId);
  return it != m_traders.end() && sim::VerifyPassword(it->second.line, password);
}

std::vector<BatchRecord> BackOfficeServer::BatchRecords(const std::string& accountNo,
                                                        const std::string& tradeDate) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return RecordsLocked(std::string(), true, accountNo, tradeDate);
}

// The account's records of the asked date and of the latest earlier date on
// file: a night session's orders carry the calendar date before the trading
// day's. A trader sees his own records and those of files without owners
// (his own win on the same order).
std::vector<BatchRecord> BackOfficeServer::RecordsLocked(const std::string& owner, bool everyOwner,
                                                         const std::string& accountNo,
                                                         const std::string& tradeDate) const {
  auto mine = [&](const BatchKey& key) {
    return std::get<1>(key) == accountNo && (everyOwner || std::get<0>(key).empty() || std::get<0>(key) == owner);
  };
  std::string earlier;
  for (const auto& [key, n] : m_batches) {
    if (mine(key) && std::get<2>(key) < tradeDate && std::get<2>(key) > earlier) earlier = std::get<2>(key);
  }
  std::map<std::tuple<std::string, int, int, int, std::string>, BatchRecord> found;
  for (const auto& [key, n] : m_batches) {
    if (!mine(key)) continue;
    if (std::get<2>(key) != tradeDate && (earlier.empty() || std::get<2>(key) != earlier)) continue;
    const BatchRecord rec{std::get<1>(key), std::get<2>(key), std::get<3>(key), std::get<4>(key), std::get<5>(key), n};
    const std::string who = everyOwner ? std::get<0>(key) : std::string();
    auto [it, added] =
        found.emplace(std::make_tuple(rec.trade_date, rec.local_no, rec.front_id, rec.session_id, who), rec);
    if (!added && !std::get<0>(key).empty()) it->second = rec;
  }
  std::vector<BatchRecord> out;
  for (const auto& [k, rec] : found) out.push_back(rec);
  return out;
}

// The records answer of the trader's query, made once while the records
// stay as they are: clients that ask the same again and again cost a copy.
const std::string& BackOfficeServer::RecordsAnswerLocked(const std::string& owner, const std::string& accountNo,
                                                         const std::string& tradeDate) {
  const auto key = std::make_tuple(owner, accountNo, tradeDate);
  const auto found = m_answers.find(key);
  if (found != m_answers.end()) return found->second;
  HFT::OrderBatchInfoArray rsp;
  for (const BatchRecord& rec : RecordsLocked(owner, false, accountNo, tradeDate)) {
    HFT::OrderBatchInfo* r = rsp.add_order_batch_info_list();
    r->set_account_no(rec.account_no);
    r->set_trade_date(rec.trade_date);
    r->set_local_no(rec.local_no);
    r->set_front_id(rec.front_id);
    r->set_session_id(rec.session_id);
    r->set_batch_no(rec.batch_no);
  }
  std::string answer = rsp.SerializeAsString();
  // Keys count: the map keeps each of them beside its answer.
  const std::size_t bytes = answer.size() + owner.size() + accountNo.size() + tradeDate.size() + kAnswerEntryBytes;
  if (m_answerBytes + bytes > kMaxCachedAnswerBytes) ForgetAnswersLocked();
  m_answerBytes += bytes;
  return m_answers.emplace(key, std::move(answer)).first->second;
}

void BackOfficeServer::ForgetAnswersLocked() {
  std::map<std::tuple<std::string, std::string, std::string>, std::string>().swap(m_answers);
  m_answerBytes = 0;
}

// Files one record of the owner; false when it is refused by the bounds.
bool BackOfficeServer::PutBatchLocked(const std::string& owner, const BatchRecord& r,
                                      std::vector<std::string>& changes) {
  ForgetAnswersLocked();
  const BatchKey key{owner, r.account_no, r.trade_date, r.local_no, r.front_id, r.session_id};
  auto it = m_batches.find(key);
  if (it != m_batches.end()) {
    if (it->second != r.batch_no) {
      it->second = r.batch_no;
      changes.push_back(StateLineOf(key, r.batch_no));
    }
    return true;
  }
  auto day = m_recordsPerDay.find({owner, r.trade_date});
  if (day != m_recordsPerDay.end() && day->second >= m_limits.recordsPerTraderDay) return false;
  if (day == m_recordsPerDay.end()) {
    // A new date: the owner's oldest one makes room when he has them all.
    int days = 0;
    std::string oldest = r.trade_date;
    for (auto d = m_recordsPerDay.lower_bound({owner, ""}); d != m_recordsPerDay.end() && d->first.first == owner;
         ++d) {
      ++days;
      oldest = std::min(oldest, d->first.second);
    }
    if (days >= m_limits.daysPerTrader) {
      if (oldest == r.trade_date) return false;
      const std::string forget = "forget " + OwnerWord(owner) + ' ' + DateWord(oldest);
      ApplyStateLine(forget);
      changes.push_back(forget);
      GatedLog(m_logBatches, "batch records of %s dated %s dropped for a newer date", LogName(owner).c_str(),
               LogText(oldest, kMaxDateBytes).c_str());
    }
  }
  m_batches.emplace(key, r.batch_no);
  ++m_recordsPerDay[{owner, r.trade_date}];
  changes.push_back(StateLineOf(key, r.batch_no));
  return true;
}

// ---- logins --------------------------------------------------------------------

// No free failures; a wait runs from the last failure.
sim::LoginThrottle::Policy BackOfficeServer::ThrottlePolicy(const BackOfficeLimits& limits) {
  const sim::LoginThrottle::Rule rule{0, limits.firstDelay, limits.maxDelay};
  return sim::LoginThrottle::Policy{rule, rule, limits.forgetAfter, true};
}

void BackOfficeServer::LoginAnsweredLocked(std::uint64_t sessionId, int requestNo, const std::string& clientId,
                                           bool known, bool ok, std::vector<std::string>& replies) {
  const unsigned long long id = sessionId;
  Session& session = m_sessions[sessionId];
  if (!ok) {
    if (session.conn) session.conn->MarkLoginInFlight(false);
    const Clock::time_point now = Clock::now();
    // Made-up names count as traders on file do, so that the delays tell
    // nothing about which exist (the throttle bounds the names it keeps).
    m_throttle.AccountFailed(clientId, now);
    if (!session.peer.empty()) m_throttle.PeerFailed(session.peer, now);
    // An unknown name may be a password typed into the wrong field: it is
    // not written out at all.
    if (known) {
      GatedLog(m_logLoginRefused, "session %llu: login of %s refused: wrong password", id, LogName(clientId).c_str());
    } else {
      GatedLog(m_logLoginRefused, "session %llu: login of an unknown name (%zu bytes) refused", id, clientId.size());
    }
    replies.push_back(
        Reply(zephsvr::kIdRspLogin, requestNo, sessionId, zephsvr::kResultBadLogin, "用户名或密码错误", ""));
    return;
  }
  // Unless others guess the name: their waits stay.
  if (!m_checks || !m_checks->Contended(clientId)) m_throttle.Succeeded(clientId);
  session.trader = clientId;
  session.loggedIn = true;
  if (const knet::ConnectionPtr conn = m_server ? m_server->Find(sessionId) : nullptr) conn->MarkLoggedIn();
  HFT::RspLoginData rsp;
  HFT::ReqLoginData* echo = rsp.mutable_rsplogin();
  echo->set_client_id(clientId);
  std::string notice;
  for (const std::string& n : m_notices) notice += n;
  if (!notice.empty()) rsp.set_notify_msg(notice);
  GatedLog(m_logLoggedIn, "session %llu: %s logged in", id, LogName(clientId).c_str());
  replies.push_back(Reply(zephsvr::kIdRspLogin, requestNo, sessionId, zephsvr::kResultOk, "", rsp.SerializeAsString()));
}

// A password thread: a check of the session is done, and `answer` makes its
// answer. A session that has gone (and not lingered for the frames behind
// its check) counts for nothing.
void BackOfficeServer::Checked(std::uint64_t sessionId,
                               const std::function<void(std::vector<std::string>& replies)>& answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_sessions.find(sessionId);
  if (it == m_sessions.end()) return;
  it->second.check = 0;
  std::vector<std::string> replies;
  answer(replies);
  ReleaseHeldLocked(sessionId, std::move(replies));
}

// The old password is the trader's: a wrong one counts as a failed login of
// his, and a right one as a success.
void BackOfficeServer::ChangePasswordLocked(std::uint64_t sessionId, int requestNo, const HFT::ModifyCustPassword& req,
                                            bool oldMatches, std::vector<std::string>& replies) {
  Session& session = m_sessions[sessionId];
  const unsigned long long id = sessionId;
  auto answer = [&](int retcode, const char* text) {
    replies.push_back(Reply(HFT_ID_RSP_MODIFY_CUST_PASSWORD, requestNo, sessionId, retcode, text, ""));
  };
  auto refuse = [&](int retcode, const char* text, const char* why) {
    GatedLog(m_logRefused, "session %llu: message %d refused: %s", id, HFT_ID_MODIFY_CUST_PASSWORD, why);
    answer(retcode, text);
  };
  if (!oldMatches) {
    const Clock::time_point now = Clock::now();
    m_throttle.AccountFailed(session.trader, now);
    if (!session.peer.empty()) m_throttle.PeerFailed(session.peer, now);
    return refuse(zephsvr::kResultBadPassword, "原密码错误", "old password wrong");
  }
  if (!m_checks || !m_checks->Contended(session.trader)) m_throttle.Succeeded(session.trader);
  if (req.new_password().empty()) return refuse(zephsvr::kResultBadPassword, "新密码不能为空", "empty");
  TraderRecord& rec = m_traders[session.trader];
  const std::string before = rec.line;
  rec.line = NewPasswordLine(req.new_password());
  if (!SaveLocked({"password " + session.trader + ' ' + rec.line})) {
    // The old password stays: the client is never told of a change the
    // file does not know.
    rec.line = before;
    return refuse(zephsvr::kResultBadRequest, "密码未能保存，请稍后再试", "the state file cannot be written");
  }
  GatedLog(m_logPassword, "session %llu: password of %s changed", id, LogName(session.trader).c_str());
  answer(zephsvr::kResultOk, "修改密码成功");
}

// Sends the check's answer, then handles the frames that came behind it, in
// order, until none is left or one of them waits for a check again. A send
// never waits for the peer: under the lock, no later answer passes these.
void BackOfficeServer::ReleaseHeldLocked(std::uint64_t sessionId, std::vector<std::string> replies) {
  const auto it = m_sessions.find(sessionId);
  if (it == m_sessions.end()) return;
  Session& s = it->second;
  bool checkQueued = false, bad = false;
  SendLocked(sessionId, replies);
  // Each frame's answers go before the next is handled: a client that does
  // not read is closed (HandleLocked) before it is answered again.
  while (!s.held.empty() && !checkQueued && !bad && (!s.conn || s.conn->Open())) {
    const std::string frame = std::move(s.held.front());
    s.held.pop_front();
    s.heldBytes -= frame.size();
    m_heldBytes -= frame.size();
    s.busy = false;
    bad = !HandleLocked(sessionId, frame, true, replies);
    checkQueued = s.busy;
    SendLocked(sessionId, replies);
  }
  s.busy = checkQueued;
  if (s.conn && bad) s.conn->Drop();
  if (s.closed && (bad || !checkQueued)) ForgetLingeringLocked(it);
}

bool BackOfficeServer::OnNetFrame(const ConnectionPtr& conn, const std::string& payload) {
  std::vector<std::string> replies;
  std::lock_guard<std::mutex> lock(m_mutex);
  Session& s = m_sessions[conn->Id()];
  if (!s.loggedIn && payload.size() > kMaxFrameBeforeLogin) return false;
  if (payload.size() >= kLargeFrameBytes) s.largeFrames += payload.size();
  if (s.busy) {
    const std::size_t most = s.loggedIn ? kMaxHeldBytesPerSession : kMaxHeldBytesBeforeLogin;
    if (s.held.size() >= kMaxHeldFrames || s.heldBytes + payload.size() > most ||
        m_heldBytes + payload.size() > kMaxHeldBytes) {
      GatedLog(m_logHeld,
               "session %llu: more frames while a password is checked than the server holds (%zu bytes of this "
               "session's, %zu of all), connection closed",
               static_cast<unsigned long long>(conn->Id()), s.heldBytes, m_heldBytes);
      return false;
    }
    s.held.push_back(payload);
    s.heldBytes += payload.size();
    m_heldBytes += payload.size();
    return true;
  }
  const bool ok = HandleLocked(conn->Id(), payload, true, replies);
  // Under the lock, so that the bound on a trader's unread answers counts
  // every answer; a send never waits for the peer.
  SendLocked(conn->Id(), replies);
  return ok;
}

// Sends the replies to the session's connection, within the bound on what
// the trader's sessions leave unread: past it, the trader's session with
// the most unread is closed (the asker's own only when it has the most), so
// that clients that do not read cannot hold the memory of many answers.
void BackOfficeServer::SendLocked(std::uint64_t sessionId, std::vector<std::string>& replies) {
  const auto it = m_sessions.find(sessionId);
  if (it == m_sessions.end() || !it->second.conn) return;
  Session& s = it->second;
  for (const std::string& r : replies) {
    if (!s.conn->Open()) break;
    if (s.loggedIn) {
      for (;;) {
        std::size_t total = 0, most = 0;
        Session* worst = nullptr;
        for (auto& [id, other] : m_sessions) {
          if (!other.conn || !other.loggedIn || other.trader != s.trader) continue;
          const std::size_t queued = other.conn->QueuedBytes();
          total += queued;
          if (queued > most) {
            most = queued;
            worst = &other;
          }
        }
        if (worst == nullptr || total + r.size() <= kMaxQueuedPerTrader) break;
        GatedLog(m_logUnread,
                 "session %llu: %zu bytes of answers unread while %s's sessions leave %zu, connection closed",
                 static_cast<unsigned long long>(worst->conn->Id()), most, LogName(s.trader).c_str(), total);
        worst->conn->Drop();
        if (worst == &s) break;
      }
      if (!s.conn->Open()) break;
    }
    s.conn->Send(r);
    s.mostQueued = std::max(s.mostQueued, s.conn->QueuedBytes());
  }
  replies.clear();
}

bool BackOfficeServer::HandleFrame(std::uint64_t sessionId, const std::string& payload,
                                   std::vector<std::string>& replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return HandleLocked(sessionId, payload, false, replies);
}

void BackOfficeServer::ReplyLocked(const Request& r, int id, int retcode, const std::string& text,
                                   const std::string& data) {
  r.replies.push_back(Reply(id, r.requestNo, r.sessionId, retcode, text, data));
}

void BackOfficeServer::RefuseLocked(const Request& r, int retcode, const char* text, const char* why) {
  GatedLog(m_logRefused, "session %llu: message %d refused: %s", static_cast<unsigned long long>(r.sessionId),
           r.identify, why);
  if (r.answerId != 0) ReplyLocked(r, r.answerId, retcode, text, "");
}

void BackOfficeServer::QueueCheckLocked(std::uint64_t sessionId, Session& session, const std::string& name,
                                        const std::string& password, sim::LoginChecks::Done done) {
  session.busy = true;
  sim::LoginChecks::Ask ask;
  ask.name = name;
  ask.peer = session.peer;
  ask.client = sessionId;
  ask.line = [this, name] { return StoredLine(name); };
  ask.password = password;
  ask.done = std::move(done);
  session.check = m_checks->Add(std::move(ask));
}

void BackOfficeServer::LoginLocked(const Request& r, Session& session) {
  HFT::ReqLoginData req;
  if (!Parse(req, r.body)) {
    GatedLog(m_logUnreadable, "session %llu: unreadable login request dropped",
             static_cast<unsigned long long>(r.sessionId));
    ReplyLocked(r, zephsvr::kIdRspLogin, zephsvr::kResultBadRequest, "登录请求无法解析", "");
    return;
  }
  if (r.queueChecks && m_checks) {
    // It counts against the cap of waiting logins and its login deadline
    // until it is answered, whatever its turn.
    if (session.conn) session.conn->MarkLoginInFlight(true);
    QueueCheckLocked(
        r.sessionId, session, req.client_id(), req.password(),
        [this, sessionId = r.sessionId, requestNo = r.requestNo, clientId = req.client_id()](bool matches) {
          Checked(sessionId, [&](std::vector<std::string>& replies) {
            const bool known = m_traders.count(clientId) != 0;
            LoginAnsweredLocked(sessionId, requestNo, clientId, known, matches && known, replies);
          });
        });
    return;
  }
  auto it = m_traders.find(req.client_id());
  const bool known = it != m_traders.end();
  const bool ok = known && sim::VerifyPassword(it->second.line, req.password());
  LoginAnsweredLocked(r.sessionId, r.requestNo, req.client_id(), known, ok, r.replies);
}

void BackOfficeServer::ModifyPasswordLocked(const Request& r, Session& session) {
  HFT::ModifyCustPassword req;
  if (!Parse(req, r.body)) return RefuseLocked(r, zephsvr::kResultBadRequest, "请求无法解析", "unreadable");
  if (req.client_id() != session.trader)
    return RefuseLocked(r, zephsvr::kResultWrongClient, "用户名与登录用户不符", "client id is not the session's");
  if (r.queueChecks && m_checks) {
    // Checked on the password threads, as a login of the trader, against
    // his password as it is when the check runs; the frames behind it wait.
    QueueCheckLocked(r.sessionId, session, session.trader, req.old_password(),
                     [this, sessionId = r.sessionId, requestNo = r.requestNo, req](bool matches) {
                       Checked(sessionId, [&](std::vector<std::string>& replies) {
                         ChangePasswordLocked(sessionId, requestNo, req, matches, replies);
                       });
                     });
    return;
  }
  ChangePasswordLocked(r.sessionId, r.requestNo, req,
                       sim::VerifyPassword(m_traders[session.trader].line, req.old_password()), r.replies);
}

void BackOfficeServer::MaxBatchNoLocked(const Request& r, const Session& session) {
  HFT::MaxBatchNo req;
  if (!Parse(req, r.body)) return RefuseLocked(r, zephsvr::kResultBadRequest, "", "unreadable");
  if (req.client_id() != session.trader) return RefuseLocked(r, zephsvr::kResultWrongClient, "", "foreign client id");
  auto [it, added] = m_maxBatch.emplace(session.trader, 0);
  if (added || req.max_batch_no() > it->second) {
    it->second = std::max(it->second, req.max_batch_no());
    SaveLocked({"maxbatch " + session.trader + ' ' + std::to_string(it->second)});
  }
}

void BackOfficeServer::QryMaxBatchNoLocked(const Request& r, const Session& session) {
  HFT::QryMaxBatchNo req;
  if (!Parse(req, r.body)) return RefuseLocked(r, zephsvr::kResultBadRequest, "请求无法解析", "unreadable");
  if (req.client_id() != session.trader)
    return RefuseLocked(r, zephsvr::kResultWrongClient, "用户名与登录用户不符", "foreign client id");
  HFT::MaxBatchNo rsp;
  rsp.set_client_id(session.trader);
  auto it = m_maxBatch.find(session.trader);
  rsp.set_max_batch_no(it == m_maxBatch.end() ? 0 : it->second);
  ReplyLocked(r, r.answerId, zephsvr::kResultOk, "", rsp.SerializeAsString());
}

void BackOfficeServer::OrderBatchInfoLocked(const Request& r, const Session& session) {
  HFT::OrderBatchInfoArray req;
  if (!Parse(req, r.body)) return RefuseLocked(r, zephsvr::kResultBadRequest, "", "unreadable");
  std::vector<std::string> changes;
  int unusable = 0, overLimit = 0;
  for (const HFT::OrderBatchInfo& info : req.order_batch_info_list()) {
    if (!IsWord(info.account_no()) || info.account_no().size() > kMaxAccountBytes ||
        (!info.trade_date().empty() && !IsWord(info.trade_date())) || info.trade_date() == "-" ||
        info.trade_date().size() > kMaxDateBytes) {
      ++unusable;
      continue;
    }
    const BatchRecord rec{info.account_no(), info.trade_date(), info.local_no(),
                          info.front_id(),   info.session_id(), info.batch_no()};
    if (!PutBatchLocked(session.trader, rec, changes)) ++overLimit;
  }
  SaveLocked(changes);
  if (unusable > 0) {
    GatedLog(m_logBatches, "session %llu: %d batch records with unusable account or date dropped",
             static_cast<unsigned long long>(r.sessionId), unusable);
  }
  if (overLimit > 0) {
    // The message has no answer of its own; the refusal goes back under
    // its number, with the bound in the text.
    GatedLog(m_logBatches, "session %llu: %d batch records of %s refused: %d a day at most",
             static_cast<unsigned long long>(r.sessionId), overLimit, LogName(session.trader).c_str(),
             m_limits.recordsPerTraderDay);
    ReplyLocked(r, HFT_ID_ORDER_BATCH_INFO, zephsvr::kResultBadRequest,
                "批次记录超过上限：每个交易日最多 " + std::to_string(m_limits.recordsPerTraderDay) + " 条，另有 " +
                    std::to_string(overLimit) + " 条未保存",
                "");
  }
}

void BackOfficeServer::QryOrderBatchInfoLocked(const Request& r, const Session& session) {
  HFT::QryOrderBatchInfo req;
  if (!Parse(req, r.body)) return RefuseLocked(r, zephsvr::kResultBadRequest, "请求无法解析", "unreadable");
  // No record has a longer one.
  if (req.account_no().size() > kMaxAccountBytes || req.trade_date().size() > kMaxDateBytes)
    return RefuseLocked(r, zephsvr::kResultBadRequest, "资金账号或日期过长", "account or date too long");
  ReplyLocked(r, r.answerId, zephsvr::kResultOk, "",
              RecordsAnswerLocked(session.trader, req.account_no(), req.trade_date()));
}

bool BackOfficeServer::HandleLocked(std::uint64_t sessionId, const std::string& payload, bool queueChecks,
                                    std::vector<std::string>& replies) {
  HFT::MessagePackage pkg;
  if (!Parse(pkg, payload)) {
    GatedLog(m_logUnreadable, "session %llu: unreadable frame of %zu bytes, connection closed",
             static_cast<unsigned long long>(sessionId), payload.size());
    return false;
  }
  const int identify = static_cast<int>(pkg.identify());
  const Request r{sessionId, identify, pkg.private_no(), AnswerIdOf(identify), pkg.serialized(), queueChecks, replies};
  Session& session = m_sessions[sessionId];
  if (r.identify == zephsvr::kIdReqLogin) {
    LoginLocked(r, session);
    return true;
  }
  if (r.answerId < 0) {
    GatedLog(m_logUnknown, "session %llu: message %d not known, dropped", static_cast<unsigned long long>(sessionId),
             r.identify);
    return true;
  }
  if (!session.loggedIn) {
    RefuseLocked(r, zephsvr::kResultNotLoggedIn, "请先登录", "not logged in");
    return true;
  }
  if (session.conn && session.conn->QueuedBytes() > kMaxUnreadAtRequest) {
    GatedLog(m_logUnread, "session %llu: asks with %zu bytes of answers unread, connection closed",
             static_cast<unsigned long long>(sessionId), session.conn->QueuedBytes());
    session.conn->Drop();
    return true;
  }
  switch (r.identify) {
    case HFT_ID_MODIFY_CUST_PASSWORD:
      ModifyPasswordLocked(r, session);
      break;
    case HFT_ID_MAX_BATCH_NO:
      MaxBatchNoLocked(r, session);
      break;
    case HFT_ID_QRY_MAX_BATCH_NO:
      QryMaxBatchNoLocked(r, session);
      break;
    case HFT_ID_ORDER_BATCH_INFO:
      OrderBatchInfoLocked(r, session);
      break;
    case HFT_ID_QRY_ORDER_BATCH_INFO:
      QryOrderBatchInfoLocked(r, session);
      break;
  }
  return true;
}

}  // namespace simbo
