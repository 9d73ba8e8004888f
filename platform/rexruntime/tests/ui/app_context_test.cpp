#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/windowed_app_context.h"
#include "test_display.h"
#include "thread_state.h"

namespace rex::ui {
namespace {

// A context whose "loop" is the test itself: it counts the wake-ups it is sent.
class CountingContext final : public WindowedAppContext {
 public:
  std::atomic<int> wakeups = 0;
  int platform_quits = 0;

 protected:
  void NotifyUILoopOfPendingFunctions() override { ++wakeups; }
  void PlatformQuitFromUIThread() override { ++platform_quits; }
};

TEST(WindowedAppContextTest, DeferredCallsFromOtherThreadsRunOnTheUIThreadInOrder) {
  CountingContext context;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    EXPECT_FALSE(context.IsInUIThread());
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(context.CallInUIThreadDeferred([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
  });
  poster.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the UI thread asks";
  EXPECT_EQ(context.wakeups, 100);
  context.ExecutePendingFunctionsFromUIThread(false);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], std::this_thread::get_id());
  }
}

TEST(WindowedAppContextTest, CallInUIThreadRunsAtOnceOnlyOnTheUIThread) {
  CountingContext context;
  bool ran = false;
  EXPECT_TRUE(context.CallInUIThread([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(context.wakeups, 0);

  std::atomic<bool> ran_elsewhere = false;
  std::thread([&] { context.CallInUIThread([&] { ran_elsewhere = true; }); }).join();
  EXPECT_FALSE(ran_elsewhere);
  context.ExecutePendingFunctionsFromUIThread();
  EXPECT_TRUE(ran_elsewhere);
}

TEST(WindowedAppContextTest, SynchronousCallReturnsOnlyAfterTheUIThreadRanIt) {
  CountingContext context;
  std::atomic<bool> ran = false;
  std::atomic<bool> returned = false;
  std::atomic<pid_t> caller_tid{0};
  std::thread::id ran_on;
  std::thread caller([&] {
    caller_tid = gettid();
    EXPECT_TRUE(context.CallInUIThreadSynchronous([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    }));
    EXPECT_TRUE(ran);
    returned = true;
  });
  // The caller has queued its call; it either returns, which it may not yet, or goes to sleep
  // waiting for the UI thread.
  while (context.wakeups == 0) std::this_thread::yield();
  EXPECT_TRUE(rex::test::WaitUntilAsleepOr(caller_tid, [&] { return returned.load(); }))
      << "the caller neither returned nor waited within 30 s";
  EXPECT_FALSE(returned) << "the caller must wait for the UI thread";
  context.ExecutePendingFunctionsFromUIThread();
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WindowedAppContextTest, SynchronousCallOnTheUIThreadDoesNotDeadlock) {
  CountingContext context;
  int runs = 0;
  EXPECT_TRUE(context.CallInUIThreadSynchronous([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(WindowedAppContextTest, FinalPassRunsEverythingThenRefusesNewCalls) {
  CountingContext context;
  int runs = 0;
  // A function that queues another: the final pass still runs both.
  context.CallInUIThreadDeferred([&] {
    ++runs;
    context.CallInUIThreadDeferred([&] { ++runs; });
  });
  context.ExecutePendingFunctionsFromUIThread(true);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(context.CallInUIThreadDeferred([&] { ++runs; }));
  std::atomic<bool> result = true;
  std::thread([&] { result = context.CallInUIThreadSynchronous([&] { ++runs; }); }).join();
  EXPECT_FALSE(result) << "a synchronous call after the end must not hang";
  EXPECT_EQ(runs, 2);
}

// The context ends while a synchronous call waits for the UI thread: the call returns false, and
// the context is not taken apart before the caller has left it.
TEST(WindowedAppContextTest, ASynchronousCallWaitingWhenTheContextEndsReturnsFalse) {
  auto context = std::make_unique<CountingContext>();
  CountingContext* waited_on = context.get();
  std::atomic<bool> result = true;
  std::thread caller([&] { result = waited_on->CallInUIThreadSynchronous([] {}); });
  while (waited_on->wakeups == 0) std::this_thread::yield();
  context.reset();
  caller.join();
  EXPECT_FALSE(result);
}

TEST(WindowedAppContextTest, NormalPassLeavesWhatQueuedFunctionsQueueForTheNextPass) {
  CountingContext context;
  int runs = 0;
  std::function<void()> requeue = [&] {
    ++runs;
    context.CallInUIThreadDeferred(requeue);
  };
  context.CallInUIThreadDeferred(requeue);
  context.ExecutePendingFunctionsFromUIThread(false);
  EXPECT_EQ(runs, 1);
  context.ExecutePendingFunctionsFromUIThread(false);
  EXPECT_EQ(runs, 2);
}

TEST(WindowedAppContextTest, QuitRecordsTheCode) {
  CountingContext context;
  EXPECT_FALSE(context.HasQuitFromUIThread());
  context.QuitFromUIThread(7);
  EXPECT_TRUE(context.HasQuitFromUIThread());
  EXPECT_EQ(context.quit_code(), 7);
  EXPECT_EQ(context.platform_quits, 1);
}

TEST(SDLWindowedAppContextTest, LoopRunsPostedWorkAndReturnsTheQuitCode) {
  REX_REQUIRE_DISPLAY();
  SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  std::atomic<int> synchronous_result = 0;
  std::thread worker([&] {
    // Blocks until the loop has run it, then asks the loop to quit.
    context.CallInUIThreadSynchronous([&] { synchronous_result = 42; });
    context.CallInUIThread([&] { context.QuitFromUIThread(3); });
  });
  int code = context.RunMainMessageLoop();
  worker.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(synchronous_result, 42);
}

// Several threads post into the running loop at once: nothing is lost, everything runs on the
// UI thread and each thread's calls keep their order.
TEST(SDLWindowedAppContextTest, ThreadsPostingAtOnceIntoTheRunningLoop) {
  REX_REQUIRE_DISPLAY();
  SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 200;
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_ui_thread = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        auto call = [&, t, i] {
          if (std::this_thread::get_id() != ui_thread) ++off_ui_thread;
          seen[t].push_back(i);
        };
        bool queued = i % 50 == 49 ? context.CallInUIThreadSynchronous(call)
                                   : context.CallInUIThreadDeferred(call);
        EXPECT_TRUE(queued);
      }
    });
  }
  std::thread closer([&] {
    for (auto& poster : posters) poster.join();
    context.CallInUIThread([&] { context.QuitFromUIThread(5); });
  });
  EXPECT_EQ(context.RunMainMessageLoop(), 5);
  closer.join();
  EXPECT_EQ(off_ui_thread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kCallsPerThread)) << "thread " << t;
    for (int i = 0; i < kCallsPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(SDLWindowedAppContextTest, LoopWithDefaultQuitReturnsZero) {
  REX_REQUIRE_DISPLAY();
  SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  context.CallInUIThreadDeferred([&] { context.QuitFromUIThread(); });
  EXPECT_EQ(context.RunMainMessageLoop(), 0);
}

// SDL wakes the loop from other threads with a client message to one of the windows, on a
// connection of its own; a window destroyed meanwhile makes the server refuse it. The refusal is
// dropped while the context runs, every other X error still reaches the handler set before, and
// that handler is back once the context is gone.
TEST(SDLWindowedAppContextTest, AWakeupRefusedForAClosedWindowDoesNotEndTheProgram) {
  REX_REQUIRE_DISPLAY();
  testing::RecordedX11Errors errors;
  {
    SDLWindowedAppContext context;
    ASSERT_TRUE(context.Initialize());
    ASSERT_TRUE(testing::SendEventToAClosedWindow());
    ASSERT_TRUE(testing::MapAClosedWindow());
    EXPECT_EQ(errors.refused_send_events(), 0);
    EXPECT_EQ(errors.refused_other_requests(), 1) << "other errors go on to the handler before";
  }
  ASSERT_TRUE(testing::SendEventToAClosedWindow());
  EXPECT_EQ(errors.refused_send_events(), 1) << "the filter outlived the context";
}

}  // namespace
}  // namespace rex::ui
