// The statistics line: its text from known samples and counters, what each line resets, the
// recording lock around the sample lists, and the thread segment over threads of the test's own.
#include "native_renderer/frame_stats.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "native_renderer.h"
#include "native_renderer/deferred_release.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/health_messages.h"
#include "native_renderer/render_context.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/renderer_state.h"
#include "rex/thread_info.h"
#include "thread_state.h"

namespace tw::native {
namespace {

// The samples and counts behind the line are global, and taking a line empties the window. Each
// test therefore starts by taking one and dropping it, so that nothing from earlier tests shows up
// in its own figures.
class FrameStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Off for the exact text comparisons, as thread shares differ from run to run.
    PerfThreadsSetting().store(false);
    FrameStatsLine();  // an empty window to start from
  }
  void TearDown() override { PerfThreadsSetting().store(false); }
};

TEST_F(FrameStatsTest, TheLineSummarisesTheWindowAndResetsWhatDescribesOnlyIt) {
  TimingSamples& samples = FrameTimingSamples();
  // Slow frames come first, so the list has to be sorted. Of the 600 sorted values, positions 300
  // and 540, counted from 0, lie among the 569 at 16.6, and position 594 among the 31 at 50.0.
  samples.frame_interval.assign(31, 50.0f);
  samples.frame_interval.insert(samples.frame_interval.end(), 569, 16.6f);
  // The expected figures fit a position of count times percentile, rounded down: for ten values,
  // position 5 holds 6, and positions 9 and 9.9 both give 10. The two present samples give
  // position 1 throughout, so 0.75 three times.
  samples.swap_thread_cpu = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  samples.renderer_cpu = {2.5f};
  samples.gpu = {3, 1, 2};
  samples.present = {0.75f, 0.25f};

  RendererCounters& counters = WindowCounters();
  counters.retired = 4;
  counters.freed = 3;
  counters.recreated_without_release = 2;
  counters.recording_overlaps = 5;
  counters.textures_evicted = 7;
  counters.textures_resident = 11;
  counters.window_views_last = 40;
  counters.window_samplers_last = 3;
  counters.window_views_high = 120;
  counters.window_samplers_high = 9;
  counters.frame_splits = 2;
  {
    std::lock_guard lock(HealthLock());
    counters.create_failures = 1;
    counters.fallbacks_1x = 2;
    counters.scale_capped_3d = 3;
    counters.recreated = 4;
    counters.zero_texture_binds = 5;
    counters.missing_views = 8;
    counters.upload_failures = 6;
    counters.unread_texture_slots = 10;
    HealthThrottle().suppressed = 9;
  }
  RenderContext& context = Context();
  // Copies a heap's allocation state, since the test overwrites it in the context that other tests
  // also use.
  const auto saved = [](DescriptorHeap& heap) { return std::pair(heap.next, heap.free_list); };
  const auto view_heap = saved(context.view_heap);
  const auto rtv_heap = saved(context.rtv_heap);
  const auto dsv_heap = saved(context.dsv_heap);
  // In use is the next index less the freed ones: 10 - 1 gives the 9 views of the line, while 5
  // and 2 stand as they are with empty free lists.
  context.view_heap.next = 10;
  context.view_heap.free_list = {3};
  context.rtv_heap.next = 5;
  context.rtv_heap.free_list.clear();
  context.dsv_heap.next = 2;
  context.dsv_heap.free_list.clear();
  // The highest possible fence value keeps this entry from coming due in normal running, so the
  // waiting count is at least 1 and the same in each line below.
  DeferredRelease().Push(~0ull, RetiredObject{});
  // Read from the queue, because earlier tests may have left objects waiting in it.
  const std::size_t waiting = DeferredRelease().Waiting();

  EXPECT_EQ(FrameStatsLine(),
            fmt::format("frame ms p50/p90/p99 16.6/16.6/50.0 (600 frames), main thread cpu ms "
                        "6.00/10.00/10.00, native cpu ms 2.50/2.50/2.50, fence wait ms "
                        "0.00/0.00/0.00, gpu ms 2.00/3.00/3.00 (3 frames), present ms "
                        "0.75/0.75/0.75 (2 presents, part of native cpu); retired 4 freed 3 "
                        "waiting {}, re-created without Release 2, views 9/32768 rtv 5/512 dsv "
                        "2/128, window descriptors per frame: views 40 samplers 3 (high 120 / "
                        "9), frames split 2, recording overlaps 5, textures evicted 7 (resident "
                        "11); health: create failures 1 (1x fallbacks 2), 3D scale capped 3, "
                        "recreated 4, zero-texture binds 5, missing views 8, upload failures 6, "
                        "shaders with unread texture slots 10, messages suppressed 9",
                        waiting));
  EXPECT_TRUE(samples.frame_interval.empty() && samples.swap_thread_cpu.empty() &&
              samples.renderer_cpu.empty() && samples.gpu.empty() && samples.present.empty());

  // What grows for the whole run stays; the window's counts start again.
  const std::string empty_window = fmt::format(
      "frame ms p50/p90/p99 0.0/0.0/0.0 (0 frames), main thread cpu ms 0.00/0.00/0.00, native "
      "cpu ms 0.00/0.00/0.00, fence wait ms 0.00/0.00/0.00, gpu ms 0.00/0.00/0.00 (0 frames), "
      "present ms 0.00/0.00/0.00 (0 presents, part of native cpu); retired 0 freed 0 waiting {}, "
      "re-created without Release 2, views 9/32768 rtv 5/512 dsv 2/128, window descriptors per "
      "frame: views 40 samplers 3 (high 120 / 9), frames split 0, recording overlaps 5, textures "
      "evicted 0 (resident 11); health: create failures 0 (1x fallbacks 0), 3D scale capped 0, "
      "recreated 0, zero-texture binds 0, missing views 0, upload failures 0, shaders with unread "
      "texture slots 0, messages suppressed 9",
      waiting);
  // Figures that describe a present state stay as well, such as the 11 resident textures and the
  // 40 window views.
  EXPECT_EQ(FrameStatsLine(), empty_window);

  // A single sample fills all three percentiles. It goes in through the reference taken at the
  // start, as the lists are emptied in place.
  AppendSample(samples.fence_wait, 1.25f);
  counters.zero_texture_binds.fetch_add(1);
  const std::string third = FrameStatsLine();
  EXPECT_NE(third.find("fence wait ms 1.25/1.25/1.25"), std::string::npos) << third;
  EXPECT_NE(third.find("zero-texture binds 1,"), std::string::npos) << third;
  // The new sample and the new count belonged to the third line only.
  EXPECT_EQ(FrameStatsLine(), empty_window);

  // Without this, later allocations would start from the planted indices. Only EXPECT checks come
  // before it, so it is reached even after a mismatch.
  std::tie(context.view_heap.next, context.view_heap.free_list) = view_heap;
  std::tie(context.rtv_heap.next, context.rtv_heap.free_list) = rtv_heap;
  std::tie(context.dsv_heap.next, context.dsv_heap.free_list) = dsv_heap;
}

TEST_F(FrameStatsTest, TheSampleListsAreTakenUnderTheRecordingLock) {
  std::mutex mutex;
  std::condition_variable changed;
  bool recording = false;
  // Taken here, on the thread that asks for the line, because the recorder watches that thread for
  // sleep.
  const std::atomic<pid_t> asker_tid{gettid()};
  std::atomic<bool> asking{false};
  std::atomic<bool> answered{false};
  std::thread recorder([&] {
    // Entered before the recorder announces itself, so the lock is already held when the line is
    // asked for.
    RecordScope scope("test");
    {
      std::lock_guard lock(mutex);
      recording = true;
    }
    changed.notify_all();
    // The line waits for the recording to end, and so takes what it appends once the asking
    // thread sleeps in the call (or has its line, which then lacks the sample).
    while (!asking) std::this_thread::yield();
    EXPECT_TRUE(rex::test::WaitUntilAsleepOr(asker_tid, [&] { return answered.load(); }))
        << "the line was neither taken nor waited for within 30 s";
    // Appended with the scope still open: a line that did not wait for the lock would miss it.
    AppendSample(FrameTimingSamples().gpu, 7.0f);
  });
  {
    std::unique_lock lock(mutex);
    // Without this wait, the line could be taken before the recorder had the lock.
    changed.wait(lock, [&] { return recording; });
  }
  // The wait above can put this thread to sleep too. The recorder looks for sleep only once this
  // flag is set, so it does not mistake that one for waiting on the lock.
  asking = true;
  const std::string line = FrameStatsLine();
  // Releases the recorder if the line came back without waiting; otherwise it would watch until
  // its time limit.
  answered = true;
  recorder.join();
  EXPECT_NE(line.find("gpu ms 7.00/7.00/7.00 (1 frames)"), std::string::npos) << line;
}

TEST_F(FrameStatsTest, TheThreadSegmentListsTheBusiestThreadsByNameOrId) {
  PerfThreadsSetting().store(true);
  // A share needs processor times from two lines, so the first line after switching on has none to
  // show.
  const std::string first = FrameStatsLine();
  EXPECT_NE(first.find("(0 presents, part of native cpu); threads: first window; retired"),
            std::string::npos)
      << first;

  // Two threads that use 20 ms of processor time each (one named), and 18 that sleep; all live
  // until the line is taken.
  std::mutex mutex;
  std::condition_variable changed;
  int busy_done = 0;
  bool stop = false;
  std::uint32_t unnamed_id = 0;
  const auto wait_for_stop = [&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stop; });
  };
  const auto spin = [&] {
    const std::uint32_t id = rex::thread::CurrentThreadId();
    // Thread times are in nanoseconds: 20'000'000 is 20 ms. The loop burns real processor time,
    // which sleeping would not.
    while (rex::thread::ThreadCpuTime(id).value_or(0) < 20'000'000) {
    }
    {
      std::lock_guard lock(mutex);
      ++busy_done;
    }
    changed.notify_all();
    wait_for_stop();
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    rex::thread::SetCurrentThreadName("stats busy");
    spin();
  });
  threads.emplace_back([&] {
    {
      std::lock_guard lock(mutex);
      unnamed_id = rex::thread::CurrentThreadId();
    }
    spin();
  });
  // With the two busy threads these make 20, well over the eight that the line lists.
  for (int i = 0; i < 18; ++i) threads.emplace_back(wait_for_stop);
  {
    std::unique_lock lock(mutex);
    // The line is taken only after both threads have used their time, or their shares might be too
    // small to be listed.
    changed.wait(lock, [&] { return busy_done == 2; });
  }
  const std::string line = FrameStatsLine();
  {
    // Changed under the mutex, so a thread between testing the flag and going to sleep cannot miss
    // the wake-up.
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  // Joined before the ASSERT below, whose early return would destroy running threads and end the
  // process.
  for (std::thread& thread : threads) thread.join();

  // The match keeps iterators into the line, which must therefore outlive it.
  const std::smatch segment = [&] {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(
        line, match,
        std::regex(
            R"(part of native cpu\); cpu cores busy ([0-9.]+) \(([0-9]+) threads\):(.*); retired)")))
        << line;
    return match;
  }();
  // With no match the groups are empty, and the number conversion below would throw.
  ASSERT_FALSE(segment.empty());
  EXPECT_GE(std::stoi(segment[2]), 21) << "the test's 20 threads and its main thread";
  const std::string entries = segment[3];
  std::vector<double> shares;
  // The name may contain spaces, as the share is whatever follows the last one: "[stats busy
  // 0.95]" gives "stats busy" and 0.95.
  const std::regex entry(R"( \[([^\]]+) ([0-9]+\.[0-9]{2})\])");
  for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry);
       it != std::sregex_iterator(); ++it) {
    shares.push_back(std::stod((*it)[2]));
  }
  EXPECT_EQ(shares.size(), 8u) << line;
  // Ascending from the back means descending from the front; equal shares are allowed.
  EXPECT_TRUE(std::is_sorted(shares.rbegin(), shares.rend())) << "largest first: " << line;
  EXPECT_NE(entries.find("[stats busy "), std::string::npos) << line;
  EXPECT_NE(entries.find(fmt::format("[tid {} ", unnamed_id)), std::string::npos) << line;
}

TEST(ThreadSharesTextTest, TheSumAndCountOfEveryThreadThenTheEightLargest) {
  std::vector<ThreadShare> shares;
  // The shares run from 0.00 to 0.45 and add up to 0.05 * 45 = 2.25. They are given smallest
  // first, so the text has to sort them; t0 and t1 count in the sum but are not listed.
  for (int i = 0; i < 10; ++i) shares.push_back({0.05 * i, fmt::format("t{}", i)});
  EXPECT_EQ(ThreadSharesText(shares),
            "cpu cores busy 2.25 (10 threads): [t9 0.45] [t8 0.40] [t7 0.35] [t6 0.30] [t5 0.25] "
            "[t4 0.20] [t3 0.15] [t2 0.10]");
}

}  // namespace
}  // namespace tw::native
