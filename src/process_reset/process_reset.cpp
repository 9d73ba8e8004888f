#include "process_reset.h"

namespace tarnwell {
namespace {

// Constant-initialised, so that registrations made by the static initialisers of any file,
// in whatever order, find it ready.
constinit ProcessStateReset* first_reset = nullptr;

}  // namespace

ProcessStateReset::ProcessStateReset(void (*reset)()) : reset_(reset), next_(first_reset) {
  first_reset = this;
}

void ResetProcessStateForTesting() {
  for (ProcessStateReset* entry = first_reset; entry != nullptr; entry = entry->next_) {
    entry->reset_();
  }
}

}  // namespace tarnwell
