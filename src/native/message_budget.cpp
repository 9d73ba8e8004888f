#include "message_budget.h"

#include "process_reset.h"

namespace tw::native {
namespace {

// Constant-initialised: budgets of any file register during static initialisation.
constinit MessageBudget* first_budget = nullptr;

}  // namespace

MessageBudget::MessageBudget(std::uint32_t units)
    : units_(units), left_(units), next_(first_budget) {
  first_budget = this;
}

void RefillMessageBudgets() {
  for (MessageBudget* budget = first_budget; budget != nullptr; budget = budget->next_) {
    budget->left_.store(budget->units_);
  }
}

namespace {

const tarnwell::ProcessStateReset refill_budgets(RefillMessageBudgets);

}  // namespace
}  // namespace tw::native
