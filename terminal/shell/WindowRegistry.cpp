/*
 * Hands out window handles as ever-increasing integers cast to HWND and maps each to its message
 * target. Dispatch looks the handle up and delivers, returning 0 for a handle that is unknown or
 * unregistered.
 */
#include "WindowRegistry.h"

#include <cstdint>
#include <unordered_map>

namespace {
struct Registry {
  std::unordered_map<std::uintptr_t, CMessageTarget*> targets;
  std::uintptr_t next = 0x10000;  // 0 stays the null handle
};
// GUI thread only; never destroyed, since windows may outlive static teardown.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}
}  // namespace

HWND CWindowRegistry::Register(CMessageTarget* target) {
  Registry& r = TheRegistry();
  // Ids start at 0x10000 and only count up, so an erased id is never issued again; registering the
  // same target twice gives two handles.
  std::uintptr_t id = r.next++;
  r.targets[id] = target;
  return reinterpret_cast<HWND>(id);
}

// Erasing an unknown handle does nothing.
void CWindowRegistry::Unregister(HWND hWnd) { TheRegistry().targets.erase(reinterpret_cast<std::uintptr_t>(hWnd)); }

CMessageTarget* CWindowRegistry::Find(HWND hWnd) {
  Registry& r = TheRegistry();
  auto it = r.targets.find(reinterpret_cast<std::uintptr_t>(hWnd));
  return it == r.targets.end() ? nullptr : it->second;
}

LRESULT CWindowRegistry::Dispatch(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CMessageTarget* target = Find(hWnd);
  return target != nullptr ? target->OnWindowMessage(msg, wParam, lParam) : 0;
}

int CWindowRegistry::Count() { return static_cast<int>(TheRegistry().targets.size()); }
