/*
 * Pure logic behind the login dialog: which field check or Enter action applies, GBK-aware name
 * trimming, salted PBKDF2 password hashes, a growing wait for local password checks, and
 * CLoginAttempt, which joins one press's back-office answer with its hashes made on another
 * thread. A press calls Start; OnAnswer and OnHashed may then arrive in either order, and
 * whichever comes second calls Decide. Decide uses up the hashes, updates the caller's known hash
 * and delay, and picks the outcome. The known hash and the delay belong to the caller and are
 * passed in on each call.
 */
#include "LoginDlgLogic.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "PasswordKey.h"

// Returns the length of the longest prefix that ends on a whole character, where a lead byte
// 0x81–0xFE takes the next byte with it. Example: bytes {0x41, 0xB0} with size 2 give 1, because
// the lead byte's second byte is missing.
size_t CompleteGbkLength(const char* data, size_t size) {
  if (data == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  // GBK is not self-synchronising: walk from the start.
  while (i < size) {
    if (p[i] >= 0x81 && p[i] <= 0xFE) {
      if (i + 1 >= size) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return size;
}

void WipeSecret(std::string& secret) {
  // The volatile writes keep the zeroing from being dropped as dead stores before clear(). An
  // empty string has no buffer to write to.
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

std::string CLoginDlgLogic::ShownName(bool lockMode, const char (&loginName)[64], const std::string& userId) {
  if (lockMode && !userId.empty()) return userId;
  // strnlen stops at the array's 64 bytes, so a name that fills the whole buffer without a
  // terminator is still bounded.
  const size_t len = strnlen(loginName, sizeof loginName);
  return std::string(loginName, CompleteGbkLength(loginName, len));
}

CLoginDlgLogic::FieldCheck CLoginDlgLogic::CheckFields(const std::string& name, const std::string& password) {
  if (name.empty()) return FieldCheck::EmptyName;
  if (password.empty()) return FieldCheck::EmptyPassword;
  return FieldCheck::Ok;
}

CLoginDlgLogic::EnterAction CLoginDlgLogic::OnEnter(int focusedId) {
  switch (focusedId) {
    case IDC_LOGIN_USER:
      return EnterAction::FocusPassword;
    case IDC_LOGIN_PASSWORD:
      return EnterAction::FocusLogin;
    case IDC_LOGIN_OK:
      return EnterAction::Login;
    default:
      return EnterAction::None;
  }
}

// Error 0 accepts whatever the text says. Any other error shows the text if there is one, and
// otherwise leaves the dialog as it is.
CLoginDlgLogic::AnswerAction CLoginDlgLogic::OnAnswer(int errorId, bool hasText) {
  if (errorId == 0) return AnswerAction::Accept;
  return hasText ? AnswerAction::ShowText : AnswerAction::Stay;
}

CPasswordHash::~CPasswordHash() { Clear(); }

CPasswordHash::CPasswordHash(CPasswordHash&& other) noexcept { *this = std::move(other); }

CPasswordHash& CPasswordHash::operator=(CPasswordHash&& other) noexcept {
  // Without this guard, Clear() would wipe the source before it is copied.
  if (this == &other) return *this;
  Clear();
  m_user.swap(other.m_user);
  std::memcpy(m_salt, other.m_salt, sizeof m_salt);
  std::memcpy(m_key, other.m_key, sizeof m_key);
  m_set = other.m_set;
  // The moved-from salt and key are wiped, so the secret is held in one object only.
  other.Clear();
  return *this;
}

void CPasswordHash::Clear() {
  OPENSSL_cleanse(m_salt, sizeof m_salt);
  OPENSSL_cleanse(m_key, sizeof m_key);
  m_user.clear();
  m_set = false;
}

namespace {

bool DeriveKey(const std::string& password, const unsigned char* salt, unsigned char* key) {
  // HMAC pads its key with zero bytes, so "pw" and "pw\0" would hash alike:
  // the key ends in a byte that is never zero.
  std::string secret;
  // The reserve makes room for the password plus the appended 0x01 byte in one buffer. That buffer
  // is the one the cleanse below overwrites.
  secret.reserve(password.size() + 1);  // one buffer, wiped below
  secret.assign(password);
  secret += '\x01';
  const bool ok = passwordkey::Pbkdf2HmacSha256(secret.data(), secret.size(), salt, CPasswordHash::kSaltSize,
                                                CPasswordHash::kIterations, key, CPasswordHash::kKeySize);
  OPENSSL_cleanse(&secret[0], secret.size());
  return ok;
}

}  // namespace

CPasswordHash CPasswordHash::Make(const std::string& user, const std::string& password) {
  CPasswordHash hash;
  // If the random salt or the derivation fails, the hash comes back cleared and unset, with no
  // user.
  if (RAND_bytes(hash.m_salt, static_cast<int>(sizeof hash.m_salt)) != 1 ||
      !DeriveKey(password, hash.m_salt, hash.m_key)) {
    hash.Clear();
    return hash;
  }
  hash.m_user = user;
  hash.m_set = true;
  return hash;
}

bool CPasswordHash::Matches(const std::string& user, const std::string& password) const {
  if (!m_set) return false;
  unsigned char key[kKeySize];
  const bool derived = DeriveKey(password, m_salt, key);
  // An unset hash never matches. Both the derived key and the user name must agree.
  const bool same = derived && passwordkey::SameKey(key, m_key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return same && user == m_user;
}

CPasswordHash CPasswordHash::Copy() const {
  CPasswordHash copy;
  copy.m_user = m_user;
  std::memcpy(copy.m_salt, m_salt, sizeof m_salt);
  std::memcpy(copy.m_key, m_key, sizeof m_key);
  copy.m_set = m_set;
  return copy;
}

CLocalCheckDelay::Clock::time_point CLocalCheckDelay::Due(Clock::time_point now) const {
  if (m_failures <= 0) return now;
  std::chrono::milliseconds wait = m_first;
  // The wait doubles for each failure after the first, up to m_most. Example: with m_first 1000
  // ms, m_most 8000 ms and 3 failures, it goes 1000 → 2000 → 4000 ms, so the check is due at
  // m_lastFailure + 4000 ms, or now if that is later.
  for (int i = 1; i < m_failures && wait < m_most; ++i) wait *= 2;
  if (wait > m_most) wait = m_most;
  return std::max(now, m_lastFailure + wait);
}

void CLocalCheckDelay::Failed(Clock::time_point at) {
  ++m_failures;
  m_lastFailure = at;
}

CLoginAttempt::Hashed CLoginAttempt::Hash(const CPasswordHash& known, const std::string& user,
                                          const std::string& password) {
  Hashed hashed;
  // When the typed password matches the known hash, a copy is reused, which saves a new salt and a
  // second PBKDF2 run.
  hashed.knownMatches = known.Matches(user, password);
  // The same password again needs no new hash.
  hashed.typed = hashed.knownMatches ? known.Copy() : CPasswordHash::Make(user, password);
  return hashed;
}

void CLoginAttempt::Start(bool lockMode) {
  m_pending = true;
  m_lockMode = lockMode;
  m_hashed = false;
  m_answered = false;
  m_error = 0;
  m_hasText = false;
  m_hashes = Hashed();
}

CLoginAttempt::Outcome CLoginAttempt::OnAnswer(int errorId, bool hasText, CPasswordHash& known, CLocalCheckDelay& delay,
                                               Clock::time_point now, Clock::time_point* due) {
  *due = now;
  // With no press pending, or when a second answer comes for the same press, the answer is mapped
  // directly to an outcome. In that case known and delay are left untouched.
  if (!m_pending || m_answered) {
    // No press waits for it: the answer as it is.
    if (errorId == 0) return Outcome::Accept;
    return CLoginDlgLogic::OnAnswer(errorId, hasText) == CLoginDlgLogic::AnswerAction::ShowText ? Outcome::ShowText
                                                                                                : Outcome::Stay;
  }
  m_answered = true;
  m_error = errorId;
  m_hasText = hasText;
  return m_hashed ? Decide(known, delay, now, due) : Outcome::Waiting;
}

CLoginAttempt::Outcome CLoginAttempt::OnHashed(Hashed hashed, CPasswordHash& known, CLocalCheckDelay& delay,
                                               Clock::time_point now, Clock::time_point* due) {
  *due = now;
  // Hashes that come with no press pending, or a second time for the same press, are dropped.
  if (!m_pending || m_hashed) return Outcome::Waiting;
  m_hashed = true;
  m_hashes = std::move(hashed);
  return m_answered ? Decide(known, delay, now, due) : Outcome::Waiting;
}

CLoginAttempt::Outcome CLoginAttempt::Decide(CPasswordHash& known, CLocalCheckDelay& delay, Clock::time_point now,
                                             Clock::time_point* due) {
  // Decide runs once per press. Clearing m_pending sends any later answer down the no-press path.
  m_pending = false;
  Hashed hashes = std::move(m_hashes);
  m_hashes = Hashed();
  // An accepted login stores the typed hash as the new known one and resets the delay.
  if (m_error == 0) {
    if (!hashes.typed.Empty()) known = std::move(hashes.typed);
    delay.Succeeded();
    return Outcome::Accept;
  }
  // The back office refused the password the terminal keeps: it no longer
  // opens anything here.
  if (m_error > 0 && hashes.knownMatches) known.Clear();
  // Error ids below 0 are the link's own: the back office gave no verdict.
  if (m_lockMode && m_error < 0 && !known.Empty()) {
    *due = delay.Due(now);
    // Both local verdicts wait until the delay's due time. A refusal is counted as a failure at
    // that due time, so the next wait is measured from when this refusal is shown.
    if (hashes.knownMatches) {
      delay.Succeeded();
      return Outcome::UnlockedLocally;
    }
    delay.Failed(*due);
    return Outcome::RefusedLocally;
  }
  // This covers the start-up login, a verdict from the back office, or no known hash: the answer
  // is handled just as the mapping above it.
  return CLoginDlgLogic::OnAnswer(m_error, m_hasText) == CLoginDlgLogic::AnswerAction::ShowText ? Outcome::ShowText
                                                                                                : Outcome::Stay;
}
