#include "LoginDlgLogic.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <utility>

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
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

std::string CLoginDlgLogic::ShownName(bool lockMode, const char (&loginName)[64], const std::string& userId) {
  if (lockMode && !userId.empty()) return userId;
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

CLoginDlgLogic::AnswerAction CLoginDlgLogic::OnAnswer(int errorId, bool hasText) {
  if (errorId == 0) return AnswerAction::Accept;
  return hasText ? AnswerAction::ShowText : AnswerAction::Stay;
}

CPasswordHash::~CPasswordHash() { Clear(); }

CPasswordHash::CPasswordHash(CPasswordHash&& other) noexcept { *this = std::move(other); }

CPasswordHash& CPasswordHash::operator=(CPasswordHash&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  m_user.swap(other.m_user);
  std::memcpy(m_salt, other.m_salt, sizeof m_salt);
  std::memcpy(m_key, other.m_key, sizeof m_key);
  m_set = other.m_set;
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
  secret.reserve(password.size() + 1);  // one buffer, wiped below
  secret.assign(password);
  secret += '\x01';
  const bool ok = PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt,
                                    static_cast<int>(CPasswordHash::kSaltSize), CPasswordHash::kIterations,
                                    EVP_sha256(), static_cast<int>(CPasswordHash::kKeySize), key) == 1;
  OPENSSL_cleanse(&secret[0], secret.size());
  return ok;
}

}  // namespace

CPasswordHash CPasswordHash::Make(const std::string& user, const std::string& password) {
  CPasswordHash hash;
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
  const bool same = derived && CRYPTO_memcmp(key, m_key, sizeof key) == 0;
  OPENSSL_cleanse(key, sizeof key);
  return same && user == m_user;
}

void CLoginAttempt::Start(bool lockMode, const CPasswordHash& known, const std::string& user,
                          const std::string& password) {
  m_pending = true;
  m_lockMode = lockMode;
  m_knownMatches = lockMode && known.Matches(user, password);
  // The same password again needs no new hash.
  m_typed = m_knownMatches ? CPasswordHash() : CPasswordHash::Make(user, password);
}

CLoginAttempt::Outcome CLoginAttempt::OnAnswer(int errorId, bool hasText, CPasswordHash& known) {
  const bool pending = m_pending;
  m_pending = false;
  if (errorId == 0) {
    if (pending && !m_typed.Empty()) known = std::move(m_typed);
    m_typed.Clear();
    return Outcome::Accept;
  }
  m_typed.Clear();
  // Error ids below 0 are the link's own: the back office gave no verdict.
  if (pending && m_lockMode && errorId < 0 && !known.Empty())
    return m_knownMatches ? Outcome::UnlockedLocally : Outcome::RefusedLocally;
  return CLoginDlgLogic::OnAnswer(errorId, hasText) == CLoginDlgLogic::AnswerAction::ShowText ? Outcome::ShowText
                                                                                              : Outcome::Stay;
}
