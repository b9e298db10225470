// Map keys whose fields each carry a use flag ('1' takes part, '0' does
// not): stored keys flag the fields that name their entry; a key that flags
// fewer is a pattern that selects, for instance, every entry of one account.
//
// Order (A < B): the fields in declaration order, each compared only when
// both keys flag it; strings byte-wise (unsigned), integers as signed 32-bit.
// A key derives from FlaggedKey<Key, N> and gives its N fields in that order
// as Fields() (a std::tie).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

namespace flagged_key_detail {

// -1, 0 or 1 when the field takes part in both keys; 0 when it does not.
inline int CompareField(int32_t a, int32_t b, char useA, char useB) {
  if (useA != '1' || useB != '1') return 0;
  return a < b ? -1 : (b < a ? 1 : 0);
}

// One pass over the bytes (compare() is unsigned, as the key order wants).
inline int CompareField(const std::string& a, const std::string& b, char useA, char useB) {
  if (useA != '1' || useB != '1') return 0;
  return a.compare(b);
}

template <class Fields, size_t... I>
int Compare(const Fields& a, const Fields& b, const char* useA, const char* useB, std::index_sequence<I...>) {
  int c = 0;
  (void)(((c = CompareField(std::get<I>(a), std::get<I>(b), useA[I], useB[I])) != 0) || ...);
  return c;
}

template <class Fields, size_t... I>
bool Matches(const Fields& key, const Fields& pattern, const char* use, std::index_sequence<I...>) {
  return ((use[I] != '1' || std::get<I>(key) == std::get<I>(pattern)) && ...);
}

}  // namespace flagged_key_detail

template <class Key, size_t N>
struct FlaggedKey {
  // One flag letter per field and a terminator: readable as text.
  char use[N + 1];

  explicit FlaggedKey(const char* flags) { SetFlags(flags); }

  // A flags text shorter than the fields leaves the rest out ('0').
  void SetFlags(const char* flags) {
    std::memset(use, '0', N);
    use[N] = '\0';
    if (flags != nullptr) std::memcpy(use, flags, strnlen(flags, N));
  }

  bool operator<(const Key& other) const {
    return flagged_key_detail::Compare(Self().Fields(), other.Fields(), use, other.use, std::make_index_sequence<N>()) <
           0;
  }
  // Equal in every field and flag; for hashed tables of keys flagged alike.
  bool operator==(const Key& other) const {
    return Self().Fields() == other.Fields() && std::memcmp(use, other.use, N) == 0;
  }
  // This key's fields equal the pattern's flagged fields.
  bool Matches(const Key& pattern) const {
    return flagged_key_detail::Matches(Self().Fields(), pattern.Fields(), pattern.use, std::make_index_sequence<N>());
  }

 private:
  const Key& Self() const { return static_cast<const Key&>(*this); }
};
