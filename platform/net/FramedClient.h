// Client side of a framed TCP link: connects in the background, reconnects by
// itself after a loss. Each client is served by one of the process's link
// reactor threads (LinkReactor.h) for its life: it connects, reads the frames,
// runs the handler and writes what Send queued.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Frame.h"

namespace knet {

// Disconnection reasons passed to OnDisconnected.
enum DisconnectReason {
  kReasonReadFailed = 0x1001,   // the peer closed or the read failed
  kReasonWriteFailed = 0x1002,  // a write failed or made no progress for too long
  kReasonBadFrame = 0x2001,     // malformed or oversized frame from the peer
};

class ClientLink;

class FramedClient {
 public:
  // Called on the client's reactor thread, one call at a time per client,
  // in the order of events on the link. The other links of that reactor
  // are not read meanwhile (their senders write for themselves once a call
  // has run for a while). Stop may be called from inside them.
  class Handler {
   public:
    virtual void OnConnected() = 0;
    // false: the payload is malformed; the connection is closed.
    virtual bool OnFrame(std::string& payload) = 0;
    // After the frames of one read from the socket: a receiver may hand
    // them on together.
    virtual void OnFramesRead() {}
    virtual void OnDisconnected(int reason) = 0;
    // A connection attempt failed or timed out, or the host did not
    // resolve; the client then waits as retryMs says.
    virtual void OnConnectFailed() {}

   protected:
    ~Handler() = default;
  };

  struct Options {
    std::size_t maxFrame = kDefaultMaxFrame;
    int connectTimeoutMs = 1000;
    int retryMs = 500;                        // pause between connection attempts; < 0: none, Reconnect decides
    int sendTimeoutMs = 5000;                 // queued output that cannot move this long drops the connection
    std::size_t maxQueuedBytes = 256 * 1024;  // output not yet written; more is refused
  };

  FramedClient(Handler& handler, Options options);
  ~FramedClient();
  FramedClient(const FramedClient&) = delete;
  FramedClient& operator=(const FramedClient&) = delete;

  // Starts connecting; returns at once (the host name is resolved here).
  // Call once.
  void Start(const std::string& host, int port);
  // Closes the link; no handler call starts after it returns (one running
  // on another thread is waited for). The socket is closed by the reactor.
  void Stop();
  // Stops like Stop but never waits: done runs once no handler call runs,
  // at once on the caller's thread or on the reactor thread when the
  // running call has returned. done may destroy this client.
  void StopThen(std::function<void()> done);
  // Runs command on the reactor thread as a handler call, after the frames
  // read so far, unless the client is stopped first. False once stopped.
  bool PostToHandler(std::function<void(Handler&)> command);
  // The same, delayMs later (a timer of the link's own).
  bool PostToHandlerAfter(int delayMs, std::function<void(Handler&)> command);

  bool Connected() const;
  // Queues one frame for the reactor thread and returns: 0 queued, -1 not
  // connected, -2 the output queue is full (nothing queued). The frames of
  // one client leave in the order they were queued.
  int Send(const std::string& payload);
  // Closes the current connection as if the peer had; the client reconnects.
  void DropConnection();
  // A client waiting between connection attempts (or for good, retryMs < 0)
  // connects at once; otherwise nothing. Any thread.
  void Reconnect();
  // Flow control: while held, nothing more is read from the socket, so TCP
  // holds the peer back; writing goes on. Any thread, handler calls too;
  // the last call wins (held across reconnections). From a handler call it
  // takes effect before the reactor reads again, from elsewhere soon.
  void HoldReading(bool hold);

 private:
  std::shared_ptr<ClientLink> m_link;
};

// Splits "tcp://host:port" (the scheme is optional); false when malformed.
bool ParseFrontAddress(const std::string& address, std::string& host, int& port);

}  // namespace knet
