// For tests that wait on what another thread or program does: a wait for the event itself,
// with a bound, in place of a fixed sleep.
#pragma once

#include <windows.h>

#include <functional>

namespace launcher_test {

// Whether `condition` comes true within `timeout_ms`, asked every 50 ms.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!condition()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(50);
  }
  return true;
}

}  // namespace launcher_test
