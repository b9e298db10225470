/*
 * Implements the link engine: a FramedClient carries frames, and OnFrame parses each one, checks
 * it with Accepts and RecordSize, and raises it. Raise sets the thread-local current object around
 * Dispatch, which lets Stop tell whether it is running inside the object's own callback. Start
 * needs a valid SetFront first.
 */
#include "ApiSession.h"

namespace ctpapi {

namespace {
// The object whose callback runs on this thread, if any.
thread_local const ApiSession* t_current = nullptr;
}  // namespace

ApiSession::ApiSession() = default;

ApiSession::~ApiSession() { Stop(); }

void ApiSession::SetFront(const char* address) {
  if (!address) return;
  // On a bad address the flag is cleared, so Start refuses until a valid address is set.
  m_frontValid = knet::ParseFrontAddress(address, m_host, m_port);
  if (!m_frontValid) knet::Log("ctp api: bad front address \"%s\"", address);
}

void ApiSession::Start() {
  // Once a client exists, Start does nothing. Stop does not reset the client, so a Start after
  // Stop does nothing too.
  if (m_client) return;
  if (!m_frontValid) {
    knet::Log("ctp api: Init without a valid front address");
    return;
  }
  m_client.reset(new knet::FramedClient(*this, knet::FramedClient::Options{}));
  m_client->Start(m_host, m_port);
}

bool ApiSession::Stop() {
  if (!m_client) return false;
  if (t_current == this) {
    // From its own callback: freed once that callback has returned.
    m_client->StopThen([this] { delete this; });
    return true;
  }
  // After this no callback of the object runs or starts.
  m_client->Stop();
  return false;
}

void ApiSession::StopThen(std::function<void()> done) {
  if (!m_client) {
    // With no client the object is freed at once, and done then runs on the caller's thread.
    // Nothing of this may be touched after the delete.
    delete this;
    if (done) done();
    return;
  }
  m_client->StopThen([this, done = std::move(done)] {
    delete this;
    if (done) done();
  });
}

bool ApiSession::Post(ctpwire::Envelope env) {
  if (!m_client) return false;
  // The envelope is held by a shared pointer so the posted closure carries it until the handler
  // runs.
  auto shared = std::make_shared<const ctpwire::Envelope>(std::move(env));
  return m_client->PostToHandler(
      [this, shared](knet::FramedClient::Handler&) { Raise(EventKind::Message, 0, *shared); });
}

void ApiSession::SetQueueLimit(std::size_t) {}

void ApiSession::DropConnection() {
  if (m_client) m_client->DropConnection();
}

int ApiSession::Send(const ctpwire::Envelope& env) {
  if (!m_client) return -1;
  // One buffer per thread keeps its capacity between sends.
  thread_local std::string buf;
  env.SerializeToString(&buf);
  return m_client->Send(buf);
}

void ApiSession::Raise(EventKind kind, int reason, const ctpwire::Envelope& env) {
  // Restoring the outer value keeps nesting right when a callback of one object raises another
  // object's callback on the same thread.
  const ApiSession* outer = t_current;
  t_current = this;
  Dispatch(kind, reason, env);
  t_current = outer;
}

void ApiSession::OnConnected() { Raise(EventKind::Connected, 0, m_none); }

void ApiSession::OnDisconnected(int reason) { Raise(EventKind::Disconnected, reason, m_none); }

bool ApiSession::OnFrame(std::string& payload) {
  // Refuses a frame that does not parse, is of a type Accepts rejects, is of an unknown type, or
  // carries a record whose size differs from the type's. A message without a record passes the
  // size check.
  if (!m_env.ParseFromString(payload) || !Accepts(m_env.type())) return false;
  const int size = ctpwire::RecordSize(m_env.type());
  if (size < 0 || (m_env.has_record() && m_env.record().size() != static_cast<size_t>(size))) return false;
  Raise(EventKind::Message, 0, m_env);
  return true;
}

}  // namespace ctpapi
