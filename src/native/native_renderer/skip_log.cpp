#include "skip_log.h"

#include <atomic>

#include "../message_budget.h"
#include "renderer_counters.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

MessageBudget skip_lines_left{60};

}  // namespace

void SkipLog(const char* reason, std::uint32_t a, std::uint32_t b) {
  ++CurrentFrameCounters().skipped_draws;
  if (!TakeBudget(skip_lines_left)) return;
  rex::corelog::Warning("Native renderer: draw skipped: {} ({:08X} {:08X})", reason, a, b);
}

}  // namespace tw::native
