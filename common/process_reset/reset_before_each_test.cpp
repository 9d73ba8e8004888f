// Linked into the test programs whose code keeps process-wide state: every test starts with that
// state as the process started with it, whichever tests ran before it in the same process.
#include <gtest/gtest.h>

#include "process_reset.h"

namespace tarnwell {

void ResetProcessStateForTesting() {
  for (ProcessStateReset* entry = ProcessStateReset::first_; entry != nullptr;
       entry = entry->next_) {
    entry->reset_();
  }
}

}  // namespace tarnwell

namespace {

class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { tarnwell::ResetProcessStateForTesting(); }
  // And once more after the last test, while the program is whole: what the last test left
  // (the renderer's objects, the releases waiting for a frame that never comes) goes before
  // exit, where the leak checker would count it.
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    tarnwell::ResetProcessStateForTesting();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
  return true;
}();

}  // namespace
