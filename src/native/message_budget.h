// Message budgets that several threads spend: a message is logged only when a unit could be
// taken, so a budget is never exceeded, whichever threads race for its last unit.
#pragma once

#include <atomic>
#include <cstdint>

namespace tw::native {

inline bool TakeBudget(std::atomic<std::uint32_t>& budget) {
  std::uint32_t left = budget.load(std::memory_order_relaxed);
  while (left != 0 && !budget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left != 0;
}

}  // namespace tw::native
