// An ordered map with its own lock, for state that several threads touch.
//
// Every operation holds m_Lock only for its own duration. A value is read or
// changed either through an operation that copies (Get, CollectMatching,
// CopyIf, Keys, Snapshot), or under m_Lock (VisitAll, Update, or a caller
// that holds m_Lock itself while it walks m_Map or uses a pointer from Find).
// A pointer from Find is never used after the lock is released: another
// thread may erase the entry.
// m_Lock is recursive, so a thread that holds it may call the operations.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

template <class K, class V>
class CLockMap {
 public:
  typedef std::map<K, V> Map;

  CLockMap() = default;
  CLockMap(const CLockMap&) = delete;
  CLockMap& operator=(const CLockMap&) = delete;

  // The stored value under an equivalent key, or null. Only for a caller that
  // holds m_Lock for as long as it uses the pointer.
  V* Find(const K& key) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    return it == m_Map.end() ? nullptr : &it->second;
  }

  // Copies the stored value into out; false (out untouched) when absent.
  bool Get(const K& key, V& out) const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    out = it->second;
    return true;
  }

  // Runs fn(const V&) on the stored value under the lock, to read a field
  // or two without copying the whole value; false when absent. fn must not
  // take another map's lock.
  template <class Fn>
  bool Read(const K& key, Fn fn) const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    fn(it->second);
    return true;
  }

  bool Contains(const K& key) const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Map.find(key) != m_Map.end();
  }

  // Inserts, or assigns to the existing equivalent entry (its key stays).
  // One search of the tree either way.
  void Set(const K& key, const V& value) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.lower_bound(key);
    if (it == m_Map.end() || m_Map.key_comp()(key, it->first)) {
      m_Map.emplace_hint(it, key, value);
    } else {
      it->second = value;
    }
  }

  // The same, taking the value over.
  void Set(const K& key, V&& value) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.lower_bound(key);
    if (it == m_Map.end() || m_Map.key_comp()(key, it->first)) {
      m_Map.emplace_hint(it, key, std::move(value));
    } else {
      it->second = std::move(value);
    }
  }

  // Runs fn(V&) on the stored value under the lock; false when absent. fn
  // must not take another map's lock.
  template <class Fn>
  bool Update(const K& key, Fn fn) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    fn(it->second);
    return true;
  }

  // Removes the entry under an equivalent key; false when there was none.
  bool Erase(const K& key) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    m_Map.erase(it);
    return true;
  }

  // Moves the stored value out into out and removes the entry, in one hold
  // of the lock: of two takers only one gets it. False (out untouched) when
  // absent.
  bool Take(const K& key, V& out) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    out = std::move(it->second);
    m_Map.erase(it);
    return true;
  }

  // Erases every entry whose fields equal the pattern's flagged fields.
  // Returns how many were erased.
  template <class P = K>
  int EraseMatching(const P& pattern) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    int erased = 0;
    for (auto it = m_Map.begin(); it != m_Map.end();) {
      if (it->first.Matches(pattern)) {
        it = m_Map.erase(it);
        ++erased;
      } else {
        ++it;
      }
    }
    return erased;
  }

  // Erases the entries equivalent to pattern under the map's order, visiting
  // only them: for a pattern that flags a leading run of the key's fields
  // (an account's entries, say) the same entries as EraseMatching. Returns
  // how many were erased.
  int EraseRange(const K& pattern) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto range = m_Map.equal_range(pattern);
    int erased = 0;
    for (auto it = range.first; it != range.second; ++it) ++erased;
    m_Map.erase(range.first, range.second);
    return erased;
  }

  // Appends a copy of the value of every entry whose key equals the pattern
  // in its flagged fields (a pattern that flags nothing matches all), in key
  // order.
  template <class P = K>
  void CollectMatching(const P& pattern, std::vector<V>& out) const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (const auto& entry : m_Map) {
      if (entry.first.Matches(pattern)) out.push_back(entry.second);
    }
  }

  // Copies of the values that match, in key order.
  template <class Match>
  std::vector<V> CopyIf(const Match& match) const {
    std::vector<V> out;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (const auto& entry : m_Map)
      if (match(entry.second)) out.push_back(entry.second);
    return out;
  }

  // The keys in order.
  std::vector<K> Keys() const {
    std::vector<K> keys;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    keys.reserve(m_Map.size());
    for (const auto& entry : m_Map) keys.push_back(entry.first);
    return keys;
  }

  // Calls visit(key, value) for every entry in key order, under m_Lock: visit
  // must not wait for another thread that may take it.
  template <class Visit>
  void VisitAll(const Visit& visit) const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (const auto& entry : m_Map) visit(entry.first, entry.second);
  }

  // A copy of the whole map.
  Map Snapshot() const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Map;
  }

  size_t Size() const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Map.size();
  }

  void Clear() {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_Map.clear();
  }

  mutable std::recursive_mutex m_Lock;
  Map m_Map;
};
