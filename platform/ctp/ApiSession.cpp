#include "ApiSession.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace ctpapi {

namespace {
// The object whose callback runs on this thread, if any.
thread_local const ApiSession* t_current = nullptr;
// An answer usually follows a request within tens of microseconds: a thread
// that has just finished its work looks for more this long before sleeping.
// Set by bench/CtpOrderRoundTripBench.cpp (an order and its first return in
// turn): a shorter spin puts a sleep and a wake-up into every round trip.
constexpr auto kSpin = std::chrono::microseconds(50);
// An object's turn on its thread, while another object of that thread waits:
// this many callbacks or this long, whichever ends first. A flooded object
// (quotes) then delays the others by well under a millisecond per turn.
constexpr int kTurnEvents = 64;
constexpr auto kTurnTime = std::chrono::milliseconds(1);

std::atomic<std::size_t> g_queueLimit{ApiSession::kDefaultQueueLimit};
}  // namespace

struct CallbackPool::Worker {
  std::mutex mutex;               // guards the members below and the queue state of its objects
  std::condition_variable wake;   // work arrived
  std::condition_variable idle;   // a callback batch ended
  std::deque<ApiSession*> ready;  // objects with events, in turn
  ApiSession* running = nullptr;
  bool sleeping = false;
  std::atomic<bool> hasWork{false};  // ready is not empty; read while spinning
};

CallbackPool& CallbackPool::Instance() {
  // Never freed: objects may be released from static destructors of other
  // libraries; the idle threads end with the process.
  static CallbackPool* pool = new CallbackPool();
  return *pool;
}

CallbackPool::CallbackPool() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned count = std::min(kMaxThreads, std::max(2u, cores / 2));
  for (unsigned i = 0; i < count; ++i) {
    m_workers.push_back(std::make_unique<Worker>());
    std::thread([w = m_workers.back().get()] {
      pthread_setname_np(pthread_self(), "ctp callbacks");
      Run(*w);
    }).detach();
  }
}

CallbackPool::Worker& CallbackPool::Assign() {
  return *m_workers[m_next.fetch_add(1, std::memory_order_relaxed) % m_workers.size()];
}

// Objects with events take turns: each runs at most a bounded turn while
// another of the thread waits, then goes to the back of the ready list.
void CallbackPool::Run(Worker& w) {
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    if (w.ready.empty()) {
      lock.unlock();
      const auto spinEnd = std::chrono::steady_clock::now() + kSpin;
      while (!w.hasWork.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinEnd)
        __builtin_ia32_pause();
      lock.lock();
      while (w.ready.empty()) {
        w.sleeping = true;
        w.wake.wait(lock);
        w.sleeping = false;
      }
    }
    ApiSession* s = w.ready.front();
    w.ready.pop_front();
    if (w.ready.empty()) w.hasWork.store(false, std::memory_order_relaxed);
    s->m_queued = false;
    // Events left from its last turn come first.
    if (s->m_taken.empty()) s->m_taken.swap(s->m_events);
    w.running = s;
    lock.unlock();

    t_current = s;
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    std::size_t doneBytes = 0;
    while (!s->m_taken.empty()) {
      // Release may have begun during the turn.
      if (s->m_stopFlag.load(std::memory_order_acquire)) break;
      ApiSession::Event& ev = s->m_taken.front();
      s->Dispatch(ev.kind, ev.reason, ev.env);
      doneBytes += ev.bytes;
      s->m_taken.pop_front();  // frees the deque's blocks as it goes
      ++done;
      if (w.hasWork.load(std::memory_order_acquire) &&
          (done >= kTurnEvents || std::chrono::steady_clock::now() - start >= kTurnTime))
        break;
    }
    t_current = nullptr;

    lock.lock();
    s->m_queuedBytes -= std::min(doneBytes, s->m_queuedBytes);
    if (s->m_readHeld && !s->m_stopped && s->m_queuedBytes <= g_queueLimit.load(std::memory_order_relaxed) / 2) {
      s->m_readHeld = false;
      s->m_client->HoldReading(false);
    }
    w.running = nullptr;
    const bool release = s->m_detached;
    if (!s->m_stopped && !s->m_queued && !(s->m_taken.empty() && s->m_events.empty())) {
      s->m_queued = true;
      w.ready.push_back(s);
      w.hasWork.store(true, std::memory_order_release);
    }
    w.idle.notify_all();
    if (release) {
      lock.unlock();
      std::function<void()> done = std::move(s->m_onFreed);
      delete s;
      if (done) done();
      lock.lock();
    }
  }
}

ApiSession::ApiSession() = default;

ApiSession::~ApiSession() { Stop(); }

void ApiSession::SetFront(const char* address) {
  if (!address) return;
  m_frontValid = knet::ParseFrontAddress(address, m_host, m_port);
  if (!m_frontValid) knet::Log("ctp api: bad front address \"%s\"", address);
}

void ApiSession::Start() {
  if (m_client || m_worker) return;
  m_worker = &CallbackPool::Instance().Assign();
  if (!m_frontValid) {
    knet::Log("ctp api: Init without a valid front address");
    return;
  }
  m_client.reset(new knet::FramedClient(*this, knet::FramedClient::Options{}));
  m_client->Start(m_host, m_port);
}

bool ApiSession::Halt(CallbackPool::Worker& w) {
  m_stopped = true;
  m_events.clear();
  m_queuedBytes = 0;
  if (m_queued) {
    w.ready.erase(std::find(w.ready.begin(), w.ready.end(), this));
    if (w.ready.empty()) w.hasWork.store(false, std::memory_order_relaxed);
    m_queued = false;
  }
  return w.running == this;
}

bool ApiSession::Stop() {
  // After this no event of the link is queued any more.
  if (m_client) m_client->Stop();
  m_stopFlag.store(true, std::memory_order_release);
  if (!m_worker) return false;
  CallbackPool::Worker& w = *m_worker;
  std::unique_lock<std::mutex> lock(w.mutex);
  if (Halt(w) && t_current == this) {
    m_detached = true;
    return true;
  }
  w.idle.wait(lock, [&] { return w.running != this; });
  m_taken.clear();
  return false;
}

void ApiSession::StopThen(std::function<void()> done) {
  if (m_client) m_client->Stop();
  m_stopFlag.store(true, std::memory_order_release);
  if (m_worker) {
    CallbackPool::Worker& w = *m_worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    if (Halt(w)) {
      m_detached = true;
      m_onFreed = std::move(done);
      return;
    }
    m_taken.clear();
  }
  delete this;
  if (done) done();
}

bool ApiSession::Post(ctpwire::Envelope env) {
  if (m_worker == nullptr) return false;
  std::deque<Event> one;
  const std::size_t bytes = sizeof(Event) + env.ByteSizeLong();
  one.push_back(Event{EventKind::Message, 0, std::move(env), bytes});
  {
    std::lock_guard<std::mutex> lock(m_worker->mutex);
    if (m_stopped) return false;
  }
  Enqueue(one, bytes);
  return true;
}

void ApiSession::SetQueueLimit(std::size_t bytes) {
  g_queueLimit.store(bytes ? bytes : kDefaultQueueLimit, std::memory_order_relaxed);
}

void ApiSession::DropConnection() {
  if (m_client && !m_stopFlag.load(std::memory_order_acquire)) m_client->DropConnection();
}

int ApiSession::Send(const ctpwire::Envelope& env) {
  if (!m_client) return -1;
  thread_local std::string buf;
  env.SerializeToString(&buf);
  return m_client->Send(buf);
}

void ApiSession::OnConnected() {
  std::deque<Event> one;
  one.push_back(Event{EventKind::Connected, 0, {}, sizeof(Event)});
  Enqueue(one, sizeof(Event));
}

void ApiSession::OnDisconnected(int reason) {
  std::deque<Event> one;
  one.push_back(Event{EventKind::Disconnected, reason, {}, sizeof(Event)});
  Enqueue(one, sizeof(Event));
}

bool ApiSession::OnFrame(std::string& payload) {
  Event ev{EventKind::Message, 0, {}, sizeof(Event) + payload.size()};
  if (!ev.env.ParseFromString(payload) || !Accepts(ev.env.type())) return false;
  const int size = ctpwire::RecordSize(ev.env.type());
  if (size < 0 || (ev.env.has_record() && ev.env.record().size() != static_cast<size_t>(size))) return false;
  m_readBytes += ev.bytes;
  m_read.push_back(std::move(ev));
  return true;
}

// The frames of one read join the queue under one lock and one wake-up.
void ApiSession::OnFramesRead() {
  if (!m_read.empty()) Enqueue(m_read, m_readBytes);
  m_readBytes = 0;
}

// Past the limit the link stops reading (it is on this thread, in a handler
// call: no more is read); the callback thread has it read again.
void ApiSession::Enqueue(std::deque<Event>& events, std::size_t bytes) {
  CallbackPool::Worker& w = *m_worker;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!m_stopped) {
      if (m_events.empty())
        m_events.swap(events);
      else
        std::move(events.begin(), events.end(), std::back_inserter(m_events));
      m_queuedBytes += bytes;
      if (!m_readHeld && m_client && m_queuedBytes >= g_queueLimit.load(std::memory_order_relaxed)) {
        m_readHeld = true;
        m_client->HoldReading(true);
      }
      if (!m_queued) {
        m_queued = true;
        w.ready.push_back(this);
        w.hasWork.store(true, std::memory_order_release);
        wake = w.sleeping;
      }
    }
  }
  events.clear();
  if (wake) w.wake.notify_one();
}

}  // namespace ctpapi
