/*
 * Links each registration in front of the previous one, so resets run newest first.
 */
#include "process_reset.h"

namespace tarnwell {

constinit ProcessStateReset* ProcessStateReset::first_ = nullptr;

ProcessStateReset::ProcessStateReset(void (*reset)()) : reset_(reset), next_(first_) {
  first_ = this;
}

}  // namespace tarnwell
