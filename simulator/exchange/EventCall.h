// The call an exchange event makes on its session's sinks, kept in place.
//
// An event's closure carries a CTP record of a few hundred bytes. In a
// std::function each would take heap memory on the thread that emits it (the
// front's) and give it back on the delivery thread, where the emitting
// thread's allocator cannot reuse it soon: a burst of orders then costs fresh
// memory and page faults. Kept in place in the queue's storage of calls, the
// memory is reused from burst to burst. Larger closures still go to the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace sim {
namespace detail {

struct SinkPair;

class EventCall {
 public:
  static constexpr std::size_t kInline = 640;

  EventCall() = default;
  template <class F, class = std::enable_if_t<!std::is_same<std::decay_t<F>, EventCall>::value>>
  EventCall(F&& f)  // NOLINT: made from any callable, as std::function is
  {
    using Fn = std::decay_t<F>;
    if constexpr (sizeof(Fn) <= kInline && alignof(Fn) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible<Fn>::value) {
      new (m_buf) Fn(std::forward<F>(f));
      m_ops = &OpsOf<Fn>::kOps;
    } else {
      using Held = std::unique_ptr<Fn>;
      new (m_buf) Held(new Fn(std::forward<F>(f)));
      m_ops = &HeldOps<Fn>::kOps;
    }
  }
  EventCall(EventCall&& other) noexcept { TakeFrom(other); }
  EventCall& operator=(EventCall&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }
  EventCall(const EventCall&) = delete;
  EventCall& operator=(const EventCall&) = delete;
  ~EventCall() { Reset(); }

  void operator()(const SinkPair& sinks) const { m_ops->call(m_buf, sinks); }
  explicit operator bool() const { return m_ops != nullptr; }

 private:
  struct Ops {
    void (*call)(const void*, const SinkPair&);
    void (*move)(void* to, void* from) noexcept;
    void (*destroy)(void*) noexcept;
  };
  template <class Fn>
  struct OpsOf {
    static void Call(const void* p, const SinkPair& s) { (*static_cast<const Fn*>(p))(s); }
    static void Move(void* to, void* from) noexcept { new (to) Fn(std::move(*static_cast<Fn*>(from))); }
    static void Destroy(void* p) noexcept { static_cast<Fn*>(p)->~Fn(); }
    static constexpr Ops kOps{&Call, &Move, &Destroy};
  };
  template <class Fn>
  struct HeldOps {
    using Held = std::unique_ptr<Fn>;
    static void Call(const void* p, const SinkPair& s) { (**static_cast<const Held*>(p))(s); }
    static void Move(void* to, void* from) noexcept { new (to) Held(std::move(*static_cast<Held*>(from))); }
    static void Destroy(void* p) noexcept { static_cast<Held*>(p)->~Held(); }
    static constexpr Ops kOps{&Call, &Move, &Destroy};
  };

  void TakeFrom(EventCall& other) noexcept {
    if (other.m_ops == nullptr) return;
    other.m_ops->move(m_buf, other.m_buf);
    m_ops = other.m_ops;
    other.Reset();
  }
  void Reset() noexcept {
    if (m_ops != nullptr) {
      m_ops->destroy(m_buf);
      m_ops = nullptr;
    }
  }

  const Ops* m_ops = nullptr;
  alignas(std::max_align_t) mutable unsigned char m_buf[kInline];
};

}  // namespace detail
}  // namespace sim
