// A scripted front for the API tests: answers each request type as the test
// says, over the real link and schema.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "CtpWire.h"
#include "FramedServer.h"
#include "TestWait.h"

// Returns an R with every byte set to zero, so char-array fields read as empty strings and numbers
// as zero. It is meant for plain C records such as the CThostFtdc fields.
template <class R>
R Zeroed() {
  R r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// Handler for its own FramedServer. Each frame that parses is counted by type, then handed with
// its connection to the reply set for that type, if there is one.
class FakeFront : public knet::FramedServer::Handler {
 public:
  using Reply = std::function<void(const knet::ConnectionPtr&, const ctpwire::Envelope&)>;

  // loggedInAtOpen: every connection counts as logged in at once, so that a
  // long run is not cut by the server's login deadline.
  explicit FakeFront(bool loggedInAtOpen = false)
      : m_server(*this, {}, "fake front"), m_loggedInAtOpen(loggedInAtOpen) {
    // Opened on port 0. Address() builds its URL from whatever Port() reports afterwards.
    m_server.Open(0);
  }
  ~FakeFront() { m_server.Close(); }

  std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(m_server.Port()); }
  // Replaces any reply set earlier for the type. It takes the lock because OnFrame reads the map.
  void On(ctpwire::MsgType type, Reply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[type] = std::move(reply);
  }
  knet::FramedServer& Server() { return m_server; }
  // A type that was never received reads as zero, because operator[] inserts a zero count.
  int Received(ctpwire::MsgType type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received[type];
  }
  void DropAll() { m_server.DropAll(); }

  static void Send(const knet::ConnectionPtr& conn, const ctpwire::Envelope& env) {
    std::string buf;
    env.SerializeToString(&buf);
    conn->Send(buf);
  }
  // Builds one envelope and sends it. With withError false the error part is left out entirely.
  // Otherwise it is set, by default to id 0 with an empty message.
  template <class R>
  static void Answer(const knet::ConnectionPtr& conn, ctpwire::MsgType type, const R* record, int requestId, bool last,
                     int errorId = 0, const std::string& msg = "", bool withError = true) {
    ctpwire::Envelope env;
    env.set_type(type);
    env.set_request_id(requestId);
    env.set_is_last(last);
    ctpwire::SetRecord(env, record);
    if (withError) ctpwire::SetError(env, errorId, msg);
    Send(conn, env);
  }

 private:
  void OnOpen(const knet::ConnectionPtr& conn) override {
    if (m_loggedInAtOpen) conn->MarkLoggedIn();
  }
  void OnClose(const knet::ConnectionPtr&) override {}
  // Returns false only when the payload is not an Envelope. Types with no reply still count and
  // return true.
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    ctpwire::Envelope env;
    if (!env.ParseFromString(payload)) return false;
    // The reply is copied under the lock and called after the lock is released. A reply may
    // therefore call On or Received without deadlocking on the non-recursive mutex.
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_received[env.type()];
      const auto it = m_replies.find(env.type());
      if (it != m_replies.end()) reply = it->second;
    }
    if (reply) reply(conn, env);
    return true;
  }

  knet::FramedServer m_server;
  const bool m_loggedInAtOpen;
  std::mutex m_mutex;
  std::map<unsigned, Reply> m_replies;
  std::map<unsigned, int> m_received;
};
