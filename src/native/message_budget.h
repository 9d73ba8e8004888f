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

// A budget of the process (file-scope state). Each one registers itself, so that the tests'
// process-state reset gives every budget its units back.
class MessageBudget {
 public:
  explicit MessageBudget(std::uint32_t units);
  MessageBudget(const MessageBudget&) = delete;
  MessageBudget& operator=(const MessageBudget&) = delete;

  // The units not yet spent.
  std::atomic<std::uint32_t>& left() { return left_; }

 private:
  friend void RefillMessageBudgets();
  const std::uint32_t units_;
  std::atomic<std::uint32_t> left_;
  MessageBudget* next_;
};

inline bool TakeBudget(MessageBudget& budget) { return TakeBudget(budget.left()); }

}  // namespace tw::native
