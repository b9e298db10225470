// Server side of a framed TCP link: listens on 127.0.0.1, runs one reactor
// thread (epoll: no limit on descriptor numbers) that accepts connections,
// reads their frames and writes what their sockets could not take at once.
// A connection that does not log in within the deadline is closed, and so is
// the longest waiting one when too many wait. What the connections hold of
// frames not yet whole is bounded per connection (the largest frame) and in
// all (maxUnfinishedBytes).
#pragma once

#include <ace/SOCK_Stream.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Frame.h"

class ACE_Reactor;

namespace knet {

class FramedServer;
class ConnHandler;
class WakeHandler;
class IoHandler;
class Reaper;
class BurstLog;
struct ServerShared;

// One accepted connection. Send may be called from any thread and never
// waits for the peer (unless the server's sendTimeoutMs asks it to): what the
// socket does not take at once is queued, in order, and written by the
// server's reactor thread. Frames of concurrent senders do not interleave.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  // Counted among the server's connections not logged in until
  // MarkLoggedIn or closing.
  ServerConnection(std::uint64_t id, ACE_SOCK_Stream stream, std::shared_ptr<ServerShared> shared);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  std::uint64_t Id() const { return m_id; }
  // The peer's IP address as text ("" when unknown).
  std::string PeerAddress() const;
  // false when the connection is closed, the send failed or the bytes
  // queued for the peer would pass the server's maxQueuedBytes (the
  // connection is then dropped).
  bool Send(const std::string& payload);
  // The same for frames already made (AppendFrame), sent in one write.
  bool SendFrames(const std::string& frames);
  // The same, paying `answers` of those owed (Owe) once the frames are queued.
  bool SendFrames(const std::string& frames, long answers);
  // Answers the handler will send for a frame it was given
  // (Options::holdReadingAt). Reactor thread, from OnFrame.
  void Owe(long answers);
  // Bytes sent and not yet taken by the socket (Options::reactorWrites:
  // the memory they take).
  std::size_t QueuedBytes() const;
  // Closes the connection; the server reports it closed on its thread.
  void Drop();
  // Nothing more is taken; the reactor thread writes what was queued so far
  // as far as the socket takes it, then closes the connection. Any thread.
  void DropAfterQueued();
  bool Open() const { return !m_closed.load(); }
  // Closed, or about to be (DropAfterQueued, a queue past its bound).
  bool Closing() const { return m_closed.load() || m_closing.load(); }
  // The socket (getsockopt); valid while the connection is open.
  int Descriptor() const { return m_stream.get_handle(); }
  // The socket took no more at the reactor's last write and has not had
  // room since (Options::reactorWrites).
  bool WriteBlocked() const { return m_blocked.load(std::memory_order_relaxed); }
  // The peer has logged in: the login deadline and the cap on connections
  // waiting for a login no longer apply to it. Any thread; idempotent.
  void MarkLoggedIn();
  bool LoggedIn() const { return !m_pending.load(); }
  // The peer's login waits for its answer (a password check, perhaps held
  // back by a throttle): the cap on connections waiting for a login closes
  // this one only once every connection waiting has a login in flight, so
  // that connections that only connect never push it out. Any thread.
  void MarkLoginInFlight(bool inFlight) { m_loginInFlight = inFlight; }
  bool LoginInFlight() const { return m_loginInFlight.load(); }

 private:
  friend class ConnHandler;
  friend class WakeHandler;
  friend class IoHandler;
  friend class Reaper;
  void LeavePending();
  // Under m_mutex.
  bool Queue(std::unique_lock<std::mutex>& lock, const char* data, std::size_t size);
  bool QueueForReactor(const char* data, std::size_t size);
  void Append(const char* data, std::size_t size);
  bool MayReadLocked() const;
  // Reactor thread. ReadOrHold: false when reading is to wait (it is then
  // held); ReleaseHold: true when a hold has ended.
  bool ReadOrHold();
  bool ReleaseHold();
  // The reaper: frees what was left queued; its memory.
  std::size_t FreeQueue();
  void Fail(int error);
  void CloseLocked();
  // Reactor thread: writes what is queued as far as the socket takes it.
  enum class Flushed { All, Some, Failed };
  Flushed Flush();

  std::uint64_t m_id;
  ACE_SOCK_Stream m_stream;
  std::shared_ptr<ServerShared> m_shared;
  mutable std::mutex m_mutex;
  std::condition_variable m_room;  // queued bytes were written, or the connection closed
  // Queued bytes: chunks of up to 64 KiB (a larger batch whole), the first
  // from m_outStart on; a full queue costs little more than its bytes.
  std::deque<std::string> m_out;
  std::size_t m_outStart = 0;
  std::size_t m_queued = 0;
  std::atomic<bool> m_closed{false};
  std::atomic<bool> m_pending{true};
  std::atomic<bool> m_loginInFlight{false};
  // Set by a sender, under m_mutex: no more frames are taken; the reactor
  // drops the connection, after a write (drop asked) or at once (its queue
  // would have passed its bound).
  std::atomic<bool> m_closing{false};
  bool m_dropAsked = false;
  bool m_overflow = false;
  long m_owed = 0;          // under m_mutex: answers owed (Owe)
  bool m_readHeld = false;  // under m_mutex: reading waits for them or for room
  std::atomic<bool> m_blocked{false};
  ConnHandler* m_handler = nullptr;  // reactor thread: while registered
};

using ConnectionPtr = std::shared_ptr<ServerConnection>;

// Raises the process's soft limit of open descriptors to its hard limit (at
// most 65536) and returns the soft limit now in force (-1 when it cannot be
// read). A server opened afterwards can hold that many connections, less the
// process's other descriptors.
long RaiseDescriptorLimit();

class FramedServer {
 public:
  // Called on the server's reactor thread.
  class Handler {
   public:
    virtual void OnOpen(const ConnectionPtr& conn) = 0;
    // false: the payload is malformed; the connection is closed.
    virtual bool OnFrame(const ConnectionPtr& conn, std::string& payload) = 0;
    virtual void OnClose(const ConnectionPtr& conn) = 0;
    // A round of reads has ended (its OnFrame calls have run): a handler
    // that keeps a round's frames works on them now, having read them all.
    virtual void OnFramesRead() {}
    // On the reaper thread (Options::reaper), after OnClose, once what the
    // connection left queued is freed.
    virtual void OnReaped(const ConnectionPtr&) {}

   protected:
    ~Handler() = default;
  };

  struct Options {
    // Largest payload a peer may send; a longer frame closes the connection
    // as soon as its length is read. Set it to what the server's clients
    // send, not to what it answers: every connection may hold this much of
    // an unfinished frame.
    std::size_t maxFrame = kDefaultMaxFrame;
    // The same before the connection is marked logged in (0: maxFrame), for
    // a server whose clients may send large frames only once logged in.
    std::size_t maxFrameBeforeLogin = 0;
    // Memory all connections together may hold for frames not yet whole.
    // The connection whose read passes it is closed.
    std::size_t maxUnfinishedBytes = std::size_t(64) << 20;
    // Bytes of one connection sent and not yet taken by its socket (a peer
    // that does not read); a Send that would queue more drops the
    // connection. One batch sent while nothing is queued may be larger.
    std::size_t maxQueuedBytes = std::size_t(16) << 20;
    // 0: Send never waits. Otherwise a Send waits up to this long for the
    // bytes ahead of it to go, as a blocking write would, and drops the
    // connection when they have not (never waits on the reactor thread):
    // for a sender that should be held back by a slow peer.
    int sendTimeoutMs = 0;
    // A connection not marked logged in this long after it was accepted is
    // closed (0: never).
    int loginDeadlineMs = 10000;
    // Open connections not yet logged in: while this many are, a new
    // connection closes the one of them that has waited longest, of those
    // without a login in flight first (0: no cap). A client that logs in
    // at once, or whose login waits, is never kept out by others that only
    // connect.
    std::size_t maxPending = 256;

    // Off unless set, for a server that rations what each client may cost.
    //
    // A connection's next frame waits, its socket unread, while answers are
    // owed to it (ServerConnection::Owe) or this much of its output is
    // unsent (0: never held). What was read behind that frame waits with it
    // and counts among the unfinished frames' bytes.
    std::size_t holdReadingAt = 0;
    // Reads no further ahead than one largest frame and its length.
    bool readAheadOneFrame = false;
    // Past maxUnfinishedBytes, the connections that have held bytes longest
    // are closed, the one just read too when it is one of them: the count
    // never passes the bound. (Otherwise the one whose read passes it.)
    bool closeLongestHolding = false;
    // Send and SendFrames only queue, the reactor thread writes: a sender
    // never writes to a socket. A queue then counts the memory its frames
    // take (QueuedBytes). A queue that would pass maxQueuedBytes, or, while
    // all queues together would pass maxQueuedTotal (0: no such bound), one
    // holding behindBytes or more, takes nothing more: the reactor thread
    // drops its connection (counted in QueueDrops).
    bool reactorWrites = false;
    std::size_t maxQueuedTotal = 0;
    std::size_t behindBytes = 0;
    // Names a thread that closed connections go to after OnClose: it frees
    // what they left queued (the memory back to the system once 1 MiB or
    // more went) and calls OnReaped. ConnectionCount counts them until then.
    const char* reaper = nullptr;
  };

  FramedServer(Handler& handler, Options options, std::string name);
  ~FramedServer();
  FramedServer(const FramedServer&) = delete;
  FramedServer& operator=(const FramedServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port) and starts the thread.
  bool Open(int port);
  int Port() const { return m_port; }
  // Closes every connection (OnClose for each) and joins the thread.
  void Close();

  // Connections open, or closed and not yet reaped (Options::reaper).
  std::size_t ConnectionCount() const;
  // Connections dropped because their queue would have passed its bound.
  std::uint64_t QueueDrops() const;
  // Open connections not yet logged in.
  std::size_t PendingCount() const;
  // Memory the connections hold for frames not yet whole.
  std::size_t UnfinishedFrameBytes() const { return m_unfinishedBytes.load(std::memory_order_relaxed); }
  ConnectionPtr Find(std::uint64_t id) const;
  // Drops every open connection; each is reported closed on the server's thread.
  void DropAll();

 private:
  friend class ConnHandler;
  friend class AcceptHandler;
  friend class WakeHandler;
  friend class IoHandler;
  friend class Reaper;
  void Add(const ConnectionPtr& conn);
  void Remove(std::uint64_t id);
  void RemoveAllHandlers();  // no reactor thread running
  void LoginMissed(std::uint64_t id);
  // Reactor thread: a peer's fault, logged one line per run.
  void PeerFault(BurstLog& log, std::uint64_t id, const char* what);

  Handler& m_handler;
  Options m_options;
  std::string m_name;
  int m_port = 0;
  std::unique_ptr<ACE_Reactor> m_reactor;
  class AcceptHandler* m_acceptor = nullptr;
  std::unique_ptr<WakeHandler> m_wake;
  std::unique_ptr<IoHandler> m_io;
  std::unique_ptr<Reaper> m_reaper;
  std::thread m_thread;
  std::atomic<std::uint64_t> m_nextId{1};
  mutable std::mutex m_mutex;
  std::map<std::uint64_t, ConnectionPtr> m_conns;
  std::size_t m_reaping = 0;  // under m_mutex: closed, not yet reaped
  // With the connections, which may outlive the server.
  std::shared_ptr<ServerShared> m_shared;
  // Reactor thread (or Close, once it has ended): every connection's
  // handler, and those that had not logged in when accepted, oldest first
  // (one that has logged in since leaves when it comes to the front).
  std::set<ConnHandler*> m_handlers;
  std::list<ConnHandler*> m_waiting;
  // Those holding bytes (closeLongestHolding), longest first.
  std::list<ConnHandler*> m_holding;
  std::unique_ptr<BurstLog> m_loginMissed, m_oversized, m_malformed, m_overUnfinished, m_overflowed;
  // Reactor thread: what every connection's unfinished frame holds; the
  // atomic copy is for other threads.
  std::size_t m_unfinished = 0;
  std::atomic<std::size_t> m_unfinishedBytes{0};
};

}  // namespace knet
