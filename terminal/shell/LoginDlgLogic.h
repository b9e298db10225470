// What the trader login dialog decides, apart from its widgets: the name it
// shows, the checks before a request, where Enter leads, and what a login
// answer does.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Control ids of dialog 105.
enum : int {
  IDD_LOGIN = 105,
  IDC_LOGIN_USER = 1005,
  IDC_LOGIN_PASSWORD = 1012,
  IDC_LOGIN_OK = 1018,
  IDC_LOGIN_EXIT = 1024,
  IDC_LOGIN_SERVER = 1025,
  IDC_LOGIN_USER_LABEL = 1234,
  IDC_LOGIN_PASSWORD_LABEL = 1239,
};

class CLoginDlgLogic {
 public:
  // The name the dialog shows. Start-up: the stored login name up to its
  // first NUL within the 64 bytes. Lock screen: this run's trader (the stored
  // name may be a cut copy of it), or the stored name when nobody logged in.
  // A double-byte character cut at the end is dropped.
  static std::string ShownName(bool lockMode, const char (&loginName)[64], const std::string& userId);

  enum class FieldCheck { Ok, EmptyName, EmptyPassword };
  // The name is tested first; nothing is trimmed.
  static FieldCheck CheckFields(const std::string& name, const std::string& password);

  enum class EnterAction { None, FocusPassword, FocusLogin, Login };
  // Enter in the control with this id.
  static EnterAction OnEnter(int focusedId);

  enum class AnswerAction { Accept, ShowText, Stay };
  // A login answer: error 0 lets the trader in; a refusal with a text shows
  // it; a refusal without one changes nothing.
  static AnswerAction OnAnswer(int errorId, bool hasText);
};

// This run's trader password, kept only as a salted PBKDF2-HMAC-SHA256 hash
// in memory, never written or logged: the lock screen checks a password
// against it when the back office cannot answer. Empty until a back-office
// login succeeded.
class CPasswordHash {
 public:
  static constexpr size_t kSaltSize = 16;
  static constexpr size_t kKeySize = 32;
  static constexpr int kIterations = 100000;

  CPasswordHash() = default;
  ~CPasswordHash();
  CPasswordHash(CPasswordHash&& other) noexcept;
  CPasswordHash& operator=(CPasswordHash&& other) noexcept;
  CPasswordHash(const CPasswordHash&) = delete;
  CPasswordHash& operator=(const CPasswordHash&) = delete;

  // A hash of the user's password under a fresh random salt; empty when no
  // salt or hash could be had.
  static CPasswordHash Make(const std::string& user, const std::string& password);
  bool Empty() const { return !m_set; }
  // Same user and password; the keys are compared in constant time.
  bool Matches(const std::string& user, const std::string& password) const;
  // The same hash, for another thread to check against.
  CPasswordHash Copy() const;
  void Clear();

 private:
  std::string m_user;
  unsigned char m_salt[kSaltSize] = {};
  unsigned char m_key[kKeySize] = {};
  bool m_set = false;
};

// How long the lock screen's local check makes a guesser wait: after the
// n-th wrong password checked locally, the next local verdict comes no
// sooner than first * 2^(n-1) after it, at most most (1 s, 2 s, 4 s ... 30 s
// by default). A password that opens the screen starts the count afresh.
// The back office throttles its own logins; this is the terminal's while it
// cannot reach it. The clock is the caller's.
class CLocalCheckDelay {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kMost{30000};

  explicit CLocalCheckDelay(std::chrono::milliseconds first = kFirst, std::chrono::milliseconds most = kMost)
      : m_first(first), m_most(most) {}
  // When a local check asked for at now may give its verdict (now: at once).
  Clock::time_point Due(Clock::time_point now) const;
  // A wrong password, its verdict given at `at`.
  void Failed(Clock::time_point at);
  void Succeeded() { m_failures = 0; }
  int Failures() const { return m_failures; }

 private:
  std::chrono::milliseconds m_first, m_most;
  int m_failures = 0;
  Clock::time_point m_lastFailure;
};

// One press of "登录" and what the back office's answer to it does. A login
// the back office accepts becomes the run's known password; a refusal of the
// back office of the known password drops it (it was changed or reset there,
// and must not open the lock screen while the link is down). On the lock
// screen, an answer of the link itself (the back office unreachable, no
// answer in time, the link broken: error ids below 0) is no verdict: the
// password typed is then checked against the known one instead, each wrong
// one making the next local check wait longer (CLocalCheckDelay). A refusal
// of the back office is always final.
//
// The two key derivations of a press take a while: they are made off the
// GUI thread (Hash) and handed in with OnHashed. The press is decided once
// both the hashes and the answer are in, whichever comes first.
class CLoginAttempt {
 public:
  using Clock = CLocalCheckDelay::Clock;

  // What a press's password is, against the known one; made on any thread.
  struct Hashed {
    bool knownMatches = false;
    CPasswordHash typed;  // for known after an accepted login
  };
  // known: a copy of the run's password (CPasswordHash::Copy).
  static Hashed Hash(const CPasswordHash& known, const std::string& user, const std::string& password);

  // At the press; its hashes come later.
  void Start(bool lockMode);
  // A press not decided yet.
  bool Pending() const { return m_pending; }

  enum class Outcome { Waiting, Accept, ShowText, Stay, UnlockedLocally, RefusedLocally };
  // The answer and the hashes of the press, in either order: Waiting until
  // both are in, then what the press comes to. An answer without a press
  // is decided at once: error 0 lets the trader in, a refusal with a text
  // shows it, one without changes nothing. A local verdict may be shown no
  // sooner than *due (otherwise *due is now). The press is used up by its
  // decision; hashes without a press are dropped (Waiting).
  Outcome OnAnswer(int errorId, bool hasText, CPasswordHash& known, CLocalCheckDelay& delay, Clock::time_point now,
                   Clock::time_point* due);
  Outcome OnHashed(Hashed hashed, CPasswordHash& known, CLocalCheckDelay& delay, Clock::time_point now,
                   Clock::time_point* due);

  // What the lock screen adds to the link's reason after checking locally
  // (UTF-8); kNoAnswerText stands for a reason the link did not give.
  static constexpr const char* kUnlockedLocallyText = "，已在本机核对密码，屏幕解锁";
  static constexpr const char* kRefusedLocallyText = "，已在本机核对：密码错误";
  static constexpr const char* kNoAnswerText = "后台服务器没有应答";

 private:
  Outcome Decide(CPasswordHash& known, CLocalCheckDelay& delay, Clock::time_point now, Clock::time_point* due);

  bool m_pending = false;
  bool m_lockMode = false;
  bool m_hashed = false;
  bool m_answered = false;
  int m_error = 0;
  bool m_hasText = false;
  Hashed m_hashes;
};

// Length of the longest prefix of data that ends on a whole GBK character:
// drops a lead byte whose second byte is missing.
size_t CompleteGbkLength(const char* data, size_t size);

// Overwrites a text that held a secret, then empties it.
void WipeSecret(std::string& secret);
