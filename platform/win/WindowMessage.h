// Typed window messages. Each message number has one entry,
// WindowMessageTraits<Msg>, that says what its wParam and lParam carry and so
// who frees it (WinMessages.h lists where each entry lives):
//
//   kwin::None           nothing (0)
//   kwin::Value<T>       an integer, flag or handle in the parameter itself
//   kwin::Owned<T, D>    a heap object that the reader takes over
//                        (TakePayload -> std::unique_ptr<T, D>); the hub frees
//                        it when no reader took it (dropped or unhandled)
//   kwin::Borrowed<T>    an object the reader only reads (ReadPayload ->
//                        kwin::Ref<T>): the sender's own object during a send
//                        on the GUI thread, otherwise a copy the hub frees
//                        after the handler ran
//
// Senders: PostWindowMessage<Msg>(hWnd, args...) and SendWindowMessage<Msg>(
// hWnd, args...), one argument per slot that is not None: a Value's T, an
// Owned's std::unique_ptr, a Borrowed's const T& (or const T*, may be null).
// Readers: TakePayload / ReadPayload / WParamValue / LParamValue. A call that
// does not fit the message's entry does not compile.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "WinApi.h"

namespace kwin {

struct None {};
template <class T>
struct Value {};
template <class T, class D = std::default_delete<T>>
struct Owned {};
template <class T>
struct Borrowed {};

// A read-only view of a borrowed payload; empty when the sender passed none.
// It never owns and gives no pointer away.
template <class T>
class Ref {
 public:
  explicit Ref(const T* p) : m_p(p) {}
  explicit operator bool() const { return m_p != nullptr; }
  const T& operator*() const { return *m_p; }
  const T* operator->() const { return m_p; }

 private:
  const T* m_p;
};

// A Borrowed argument: the caller's object, or none.
template <class T>
class In {
 public:
  In(const T& object) : m_p(&object) {}  // NOLINT: implicit on purpose
  In(const T* object) : m_p(object) {}   // NOLINT
  In(std::nullptr_t) : m_p(nullptr) {}   // NOLINT
  const T* get() const { return m_p; }

 private:
  const T* m_p;
};

}  // namespace kwin

// One specialization per message number, in the header of the folder that
// defines its payload (WinMessages.h lists them); a number without one cannot
// be posted, sent or read through the helpers.
template <UINT Msg>
struct WindowMessageTraits;

namespace kwin {
// The base of an entry: template <> struct WindowMessageTraits<WM_X> : kwin::Carries<W, L> {};
template <class W, class L>
struct Carries {
  using WParam = W;
  using LParam = L;
};
}  // namespace kwin

namespace kwin_detail {

template <class S>
struct Slot;

template <>
struct Slot<kwin::None> {
  static constexpr bool kOwned = false;
  static constexpr bool kBorrowed = false;
  static void FreeReaders(std::uintptr_t) {}
  static void FreeHubs(std::uintptr_t) {}
};

template <class T>
struct Slot<kwin::Value<T>> {
  static_assert(std::is_integral<T>::value || std::is_enum<T>::value || std::is_pointer<T>::value,
                "a Value slot carries an integer, an enum or a handle");
  static constexpr bool kOwned = false;
  static constexpr bool kBorrowed = false;
  using Arg = T;
  static std::uintptr_t Pack(T v) {
    if constexpr (std::is_pointer<T>::value)
      return reinterpret_cast<std::uintptr_t>(v);
    else
      return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(v));
  }
  static T Unpack(std::uintptr_t v) {
    if constexpr (std::is_pointer<T>::value)
      return reinterpret_cast<T>(v);
    else if constexpr (std::is_same<T, bool>::value)
      return v != 0;
    else
      return static_cast<T>(static_cast<std::intptr_t>(v));
  }
  static void FreeReaders(std::uintptr_t) {}
  static void FreeHubs(std::uintptr_t) {}
};

template <class T, class D>
struct Slot<kwin::Owned<T, D>> {
  static constexpr bool kOwned = true;
  static constexpr bool kBorrowed = false;
  using Arg = std::unique_ptr<T, D>;
  using Taken = std::unique_ptr<T, D>;
  static Taken Take(std::uintptr_t v) { return Taken(reinterpret_cast<T*>(v)); }
  static void FreeReaders(std::uintptr_t v) { Take(v).reset(); }
  static void FreeHubs(std::uintptr_t) {}
};

template <class T>
struct Slot<kwin::Borrowed<T>> {
  static constexpr bool kOwned = false;
  static constexpr bool kBorrowed = true;
  using Arg = kwin::In<T>;
  static kwin::Ref<T> Read(std::uintptr_t v) { return kwin::Ref<T>(reinterpret_cast<const T*>(v)); }
  static std::uintptr_t Lend(const Arg& a) { return reinterpret_cast<std::uintptr_t>(a.get()); }
  static std::uintptr_t Copy(const Arg& a) {
    return a.get() != nullptr ? reinterpret_cast<std::uintptr_t>(new T(*a.get())) : 0;
  }
  static void FreeReaders(std::uintptr_t) {}
  static void FreeHubs(std::uintptr_t v) { delete reinterpret_cast<T*>(v); }
};

// The argument of a slot that is not None, packed for posting (copy = true)
// or for a send on the GUI thread.
template <class S>
std::uintptr_t Pack(typename Slot<S>::Arg&& a, bool copy) {
  if constexpr (Slot<S>::kOwned)
    return reinterpret_cast<std::uintptr_t>(a.release());
  else if constexpr (Slot<S>::kBorrowed)
    return copy ? Slot<S>::Copy(a) : Slot<S>::Lend(a);
  else
    return Slot<S>::Pack(a);
}

template <class W, class L>
void FreeReaders(WPARAM w, LPARAM l) {
  Slot<W>::FreeReaders(w);
  Slot<L>::FreeReaders(static_cast<std::uintptr_t>(l));
}
template <class W, class L>
void FreeHubs(WPARAM w, LPARAM l) {
  Slot<W>::FreeHubs(w);
  Slot<L>::FreeHubs(static_cast<std::uintptr_t>(l));
}

template <UINT Msg>
struct Message {
  using W = typename WindowMessageTraits<Msg>::WParam;
  using L = typename WindowMessageTraits<Msg>::LParam;
  static constexpr bool kOwned = Slot<W>::kOwned || Slot<L>::kOwned;
  static constexpr bool kBorrowed = Slot<W>::kBorrowed || Slot<L>::kBorrowed;
  // One owner per message: either the reader takes, or the hub frees.
  static_assert(!(kOwned && kBorrowed), "a message either hands its payload over or lends it");

  static BOOL Post(HWND h, WPARAM w, LPARAM l) {
    return PostMessageWithPayload(h, Msg, w, l, kOwned ? &FreeReaders<W, L> : nullptr,
                                  kBorrowed ? &FreeHubs<W, L> : nullptr);
  }
  // A send lends the caller's objects on the GUI thread; elsewhere it posts
  // copies (a worker never waits for the GUI thread).
  template <class Pack>
  static LRESULT Send(HWND h, Pack pack) {
    static_assert(!kOwned, "a message that hands over a heap object is posted, not sent");
    if (h == nullptr || GetMainWnd() == nullptr) return 0;
    if (IsGuiThread()) {
      const auto p = pack(false);
      return SendMessage(h, Msg, p.first, p.second);
    }
    const auto p = pack(true);
    Post(h, p.first, p.second);
    return 0;
  }
};

template <UINT Msg, class W = typename Message<Msg>::W, class L = typename Message<Msg>::L>
struct Sender {
  static BOOL Post(HWND h, typename Slot<W>::Arg w, typename Slot<L>::Arg l) {
    // Nothing is copied for a message that has nowhere to go.
    const bool live = h != nullptr && GetMainWnd() != nullptr;
    const WPARAM pw = Pack<W>(std::move(w), live);
    const LPARAM pl = static_cast<LPARAM>(Pack<L>(std::move(l), live));
    if (!live && Message<Msg>::kBorrowed) return FALSE;
    return Message<Msg>::Post(h, pw, pl);
  }
  static LRESULT Send(HWND h, typename Slot<W>::Arg w, typename Slot<L>::Arg l) {
    return Message<Msg>::Send(h, [&](bool copy) {
      const WPARAM pw = Pack<W>(std::move(w), copy);
      return std::make_pair(pw, static_cast<LPARAM>(Pack<L>(std::move(l), copy)));
    });
  }
};

template <UINT Msg, class W>
struct Sender<Msg, W, kwin::None> {
  static BOOL Post(HWND h, typename Slot<W>::Arg w) {
    const bool live = h != nullptr && GetMainWnd() != nullptr;
    const WPARAM pw = Pack<W>(std::move(w), live);
    if (!live && Message<Msg>::kBorrowed) return FALSE;
    return Message<Msg>::Post(h, pw, 0);
  }
  static LRESULT Send(HWND h, typename Slot<W>::Arg w) {
    return Message<Msg>::Send(h, [&](bool copy) { return std::make_pair(Pack<W>(std::move(w), copy), LPARAM(0)); });
  }
};

template <UINT Msg, class L>
struct Sender<Msg, kwin::None, L> {
  static BOOL Post(HWND h, typename Slot<L>::Arg l) {
    const bool live = h != nullptr && GetMainWnd() != nullptr;
    const LPARAM pl = static_cast<LPARAM>(Pack<L>(std::move(l), live));
    if (!live && Message<Msg>::kBorrowed) return FALSE;
    return Message<Msg>::Post(h, 0, pl);
  }
  static LRESULT Send(HWND h, typename Slot<L>::Arg l) {
    return Message<Msg>::Send(
        h, [&](bool copy) { return std::make_pair(WPARAM(0), static_cast<LPARAM>(Pack<L>(std::move(l), copy))); });
  }
};

template <UINT Msg>
struct Sender<Msg, kwin::None, kwin::None> {
  static BOOL Post(HWND h) { return PostMessage(h, Msg, 0, 0); }
  static LRESULT Send(HWND h) { return SendMessage(h, Msg, 0, 0); }
};

// Two payloads read or taken at once; binds as `auto [w, l] = ...`.
template <class W, class L>
struct Pair {
  W w;
  L l;
};

}  // namespace kwin_detail

// Any thread. Queues Msg with its payload; FALSE when there is no handler or
// hWnd is null (owned payloads are then freed at once, nothing is copied).
template <UINT Msg, class... Args>
BOOL PostWindowMessage(HWND hWnd, Args&&... args) {
  return kwin_detail::Sender<Msg>::Post(hWnd, std::forward<Args>(args)...);
}

// GUI thread: runs the handler with the caller's objects and returns its
// result. Other threads: posts copies and returns 0. Messages that hand a
// heap object over cannot be sent.
template <UINT Msg, class... Args>
LRESULT SendWindowMessage(HWND hWnd, Args&&... args) {
  return kwin_detail::Sender<Msg>::Send(hWnd, std::forward<Args>(args)...);
}

// Handler side of a message with owned payloads: the reader now owns them
// (empty when it already took them during this delivery).
template <UINT Msg>
auto TakePayload(WPARAM wParam, LPARAM lParam) {
  using M = kwin_detail::Message<Msg>;
  using SW = kwin_detail::Slot<typename M::W>;
  using SL = kwin_detail::Slot<typename M::L>;
  static_assert(M::kOwned && !M::kBorrowed, "TakePayload is for messages whose payload the reader takes over");
  // Only the slots that hold the payload identify the delivery.
  const bool mine = ClaimPayload(Msg, SW::kOwned ? &wParam : nullptr, SL::kOwned ? &lParam : nullptr);
  const std::uintptr_t w = mine ? wParam : 0;
  const std::uintptr_t l = mine ? static_cast<std::uintptr_t>(lParam) : 0;
  if constexpr (SW::kOwned && SL::kOwned)
    return kwin_detail::Pair<typename SW::Taken, typename SL::Taken>{SW::Take(w), SL::Take(l)};
  else if constexpr (SW::kOwned)
    return SW::Take(w);
  else
    return SL::Take(l);
}

// Handler side of a message with borrowed payloads: read-only views, valid
// while the handler runs.
template <UINT Msg>
auto ReadPayload(WPARAM wParam, LPARAM lParam) {
  using M = kwin_detail::Message<Msg>;
  using SW = kwin_detail::Slot<typename M::W>;
  using SL = kwin_detail::Slot<typename M::L>;
  static_assert(M::kBorrowed && !M::kOwned, "ReadPayload is for messages whose payload the reader only reads");
  const auto l = static_cast<std::uintptr_t>(lParam);
  if constexpr (SW::kBorrowed && SL::kBorrowed)
    return kwin_detail::Pair<decltype(SW::Read(0)), decltype(SL::Read(0))>{SW::Read(wParam), SL::Read(l)};
  else if constexpr (SW::kBorrowed)
    return SW::Read(wParam);
  else
    return SL::Read(l);
}

// The value a message carries in wParam / lParam.
template <UINT Msg>
auto WParamValue(WPARAM wParam) {
  return kwin_detail::Slot<typename kwin_detail::Message<Msg>::W>::Unpack(wParam);
}
template <UINT Msg>
auto LParamValue(LPARAM lParam) {
  return kwin_detail::Slot<typename kwin_detail::Message<Msg>::L>::Unpack(static_cast<std::uintptr_t>(lParam));
}
