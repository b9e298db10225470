// The engine under both API classes: a framed link to the front, served by
// one of the library's link reactors (platform/net) for the object's life.
// The reactor that reads a frame also parses it and raises its callback, so
// an answer costs no hand-over to another thread: an object's callbacks run
// one at a time, in the order the front sent them, on that one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "CtpWire.h"
#include "FramedClient.h"

namespace ctpapi {

class ApiSession : private knet::FramedClient::Handler {
 public:
  ApiSession();
  virtual ~ApiSession();

  void SetFront(const char* address);
  void Start();
  // Stops the link and the object's callbacks: none runs after it returns
  // (one running on another thread is waited for). Called from one of the
  // object's own callbacks it returns true at once: the object is then
  // deleted when that callback has returned.
  bool Stop();
  // Stops like Stop but never waits, for a caller that raises callbacks
  // itself: a callback of the object running on another thread may still be
  // running when it returns (none starts after). Once none runs, the object
  // is freed and then done runs: at once on the caller's thread, or on the
  // running callback's thread after that callback has returned.
  void StopThen(std::function<void()> done);

  // Every request goes through here: 0 queued for sending, -1 not
  // connected, -2 the link's output queue is full.
  int Send(const ctpwire::Envelope& env);
  bool Connected() const { return m_client && m_client->Connected(); }
  // Closes the current connection as if the front had; the link reconnects.
  void DropConnection();
  // Raises env as if the front had sent it, after the frames read so far,
  // on the object's callback thread. False before Start or once stopped.
  // Any thread.
  bool Post(ctpwire::Envelope env);

  // Kept for the test seam: events are no longer queued. A callback that
  // does not return holds its link's reading, so TCP holds the front back.
  static void SetQueueLimit(std::size_t bytes);
  static constexpr std::size_t kDefaultQueueLimit = 16 << 20;

 protected:
  enum class EventKind { Connected, Disconnected, Message };
  // Runs on the object's callback thread.
  virtual void Dispatch(EventKind kind, int reason, const ctpwire::Envelope& env) = 0;
  // Runs on the object's callback thread before the frame is raised: false
  // refuses the frame as malformed.
  virtual bool Accepts(unsigned type) const = 0;

 private:
  void OnConnected() override;
  bool OnFrame(std::string& payload) override;
  void OnDisconnected(int reason) override;
  void Raise(EventKind kind, int reason, const ctpwire::Envelope& env);

  std::string m_host;
  int m_port = 0;
  bool m_frontValid = false;
  std::unique_ptr<knet::FramedClient> m_client;
  ctpwire::Envelope m_env;  // the frame being raised (callback thread)
  const ctpwire::Envelope m_none;
};

}  // namespace ctpapi
