// Process-wide state that one test would leave to the next in the same process: message
// budgets, once-only notices, counters, caches, the renderer's context and the launcher's
// settings, language and update offer. Each file that keeps such state registers how to put it
// back as the process started with it, and tests call ResetProcessStateForTesting before they
// begin, so that a test binary passes run whole and in any order. The registrations are part of
// every program; ResetProcessStateForTesting is only in the test library
// (tarnwell_reset_before_each_test), so no shipped program can run them.
#pragma once

#include <memory>

namespace tarnwell {

// A file-scope registration of one reset; registered at start-up, never removed.
class ProcessStateReset {
 public:
  explicit ProcessStateReset(void (*reset)());
  ProcessStateReset(const ProcessStateReset&) = delete;
  ProcessStateReset& operator=(const ProcessStateReset&) = delete;

 private:
  friend void ResetProcessStateForTesting();
  // Constant-initialised, so that registrations made by the static initialisers of any file,
  // in whatever order, find it ready.
  static constinit ProcessStateReset* first_;
  void (*reset_)();
  ProcessStateReset* next_;
};

// Destroys the object and builds it again in place as its declaration does: the reset of state
// that cannot be assigned (atomics, mutexes).
template <typename T>
void Renew(T& object) {
  std::destroy_at(&object);
  std::construct_at(&object);
}

// Runs every registered reset. Call it with no other thread of the process using that state.
void ResetProcessStateForTesting();

}  // namespace tarnwell
