/*
 * Checks the renderer's health messages: what each line says, how often it may appear and what is
 * counted when it does not. A call always moves its counter, while a throttle per object or a
 * fixed budget decides whether a line reaches the log. The counters and the throttle outlive a
 * single call, so the tests compare them with values read beforehand. The last two tests cover the
 * shared budget under racing threads and the bound on timing sample lists.
 */
#include "native_renderer/health_messages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "log_capture.h"
#include "message_budget.h"
#include "native_renderer/renderer_counters.h"
#include "rex/logging.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;

// A key may pass twice, and the flag turns true on the second pass, which is how a caller knows to
// announce that it will go silent. Refusals for a spent key and for a key that no longer fits in
// the table both add to suppressed, hence 2 at the end. Key 256 was used once in the loop, so it
// has one pass left.
TEST(HealthMessagesTest, ThrottleAllowsTwoPerKeyAndRemembers256Keys) {
  MessageThrottle throttle;
  bool last = true;
  EXPECT_TRUE(ThrottleAllows(throttle, 1, &last));
  EXPECT_FALSE(last);
  EXPECT_TRUE(ThrottleAllows(throttle, 1, &last));
  EXPECT_TRUE(last);
  EXPECT_FALSE(ThrottleAllows(throttle, 1, &last));
  EXPECT_EQ(throttle.suppressed, 1u);
  for (std::uint64_t key = 2; key <= 256; ++key)
    EXPECT_TRUE(ThrottleAllows(throttle, key, nullptr));
  EXPECT_FALSE(ThrottleAllows(throttle, 1000, nullptr)) << "a 257th key";
  EXPECT_EQ(throttle.suppressed, 2u);
  EXPECT_TRUE(ThrottleAllows(throttle, 256, nullptr)) << "known keys keep their budget";
}

TEST(HealthMessagesTest, CreationFailureLines) {
  LogCapture& log = LogCapture::Get();
  // Each row pairs a failed creation with text its log line must contain. The size limits win over
  // the HRESULT: a 3D side of 2049 is blamed on the limit although the result is 8007000E, while a
  // side of exactly 2048 falls through to the result's own meaning. Every pair of kind and address
  // is new in the table, so the throttle lets each row through.
  struct Case {
    const char* kind;
    std::uint32_t address;
    bool is_3d;
    std::uint32_t depth;
    std::uint32_t host_width, host_height;
    std::int32_t result;
    bool retrying;
    const char* line;
  } cases[] = {
      {"texture", 0x1A2B3C00, false, 1, 2560, 1440, static_cast<std::int32_t>(0x8007000E), true,
       "Native renderer health: texture 1A2B3C00 1280x720 (host 2560x1440) format 28 not "
       "created: HRESULT 8007000E, out of video memory; retrying at 1x"},
      {"surface", 0x1A2B3C00, false, 1, 1280, 720, static_cast<std::int32_t>(0x80070057), false,
       "Native renderer health: surface 1A2B3C00 1280x720 (host 1280x720) format 28 not created: "
       "HRESULT 80070057, the driver rejected the format / size / flags combination"},
      {"texture", 0x10, true, 16, 2049, 720, static_cast<std::int32_t>(0x8007000E), false,
       "texture 00000010 1280x720 x16 (3D) (host 2049x720) format 28 not created: HRESULT "
       "8007000E, larger than the D3D12 3D texture limit (2048 per side)"},
      {"texture", 0x20, true, 16, 2048, 2048, static_cast<std::int32_t>(0x887A0005), false,
       "x16 (3D) (host 2048x2048) format 28 not created: HRESULT 887A0005, the GPU device was "
       "lost"},
      {"texture", 0x30, false, 1, 16384, 16384, 0x1234, false,
       "(host 16384x16384) format 28 not created: HRESULT 00001234, unknown reason (see the "
       "HRESULT)"},
      {"texture", 0x40, false, 1, 16385, 16, 0x1234, false,
       "larger than the D3D12 2D texture limit (16384 per side)"},
      {"texture", 0x50, false, 2049, 64, 64, 0x1234, false,
       "more array slices than D3D12 allows (2048)"},
  };
  for (const Case& c : cases) {
    log.Clear();
    HealthCreateFailed(c.kind, c.address, c.is_3d, 1280, 720, c.depth, c.host_width, c.host_height,
                       28, c.result, c.retrying);
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
    EXPECT_FALSE(log.Contains("retrying") && !c.retrying) << c.line;
  }
}

TEST(HealthMessagesTest, BudgetsAndCounters) {
  LogCapture& log = LogCapture::Get();
  RendererCounters& counters = WindowCounters();
  // The counters are shared, so the checks below use the difference from these values.
  const std::uint32_t failures = counters.create_failures;
  const std::uint32_t fallbacks = counters.fallbacks_1x;
  const std::uint64_t suppressed = HealthThrottle().suppressed;
  log.Clear();
  for (int i = 0; i < 3; ++i)
    HealthCreateFailed("texture", 0x7000, false, 4, 4, 1, 4, 4, 28, 0, false);
  HealthCreateFailed("surface", 0x7000, false, 4, 4, 1, 4, 4, 28, 0, false);
  const auto lines = log.Find("00007000 4x4");
  ASSERT_EQ(lines.size(), 3u) << "two for the texture, one for the surface at the same address";
  // The second line for a key is its last, so it carries the notice; the surface's line comes
  // third and has its own budget.
  EXPECT_NE(lines[1].text.find(" (further messages for it suppressed)"), std::string::npos);
  EXPECT_EQ(lines[0].text.find("suppressed"), std::string::npos);
  EXPECT_EQ(counters.create_failures - failures, 4u);
  EXPECT_EQ(counters.fallbacks_1x - fallbacks, 0u) << "failures at 1x are no fallback";
  EXPECT_EQ(HealthThrottle().suppressed - suppressed, 1u);

  log.Clear();
  for (int i = 0; i < 3; ++i) HealthScaleCapped(0x9000, 1200, 1200, 1200, 1, 2);
  const auto capped = log.Find("3D texture 00009000 1200x1200 x1200 kept at 1x instead of 2x");
  ASSERT_EQ(capped.size(), 2u);
  // This message has the same limit of two lines but ends without the notice.
  EXPECT_EQ(capped[1].text.find("suppressed"), std::string::npos);

  // Above the error level nothing is logged, but everything is counted.
  spdlog::logger* logger = rex::GetLoggerRaw(rex::RegisterLogCategory("core"));
  ASSERT_NE(logger, nullptr);
  const spdlog::level::level_enum level = logger->level();
  // The address used below is new to the throttle, so only the log level can keep the line out.
  logger->set_level(spdlog::level::critical);
  log.Clear();
  HealthCreateFailed("texture", 0x8000, false, 4, 4, 1, 4, 4, 28, 0, true);
  // Restored before the checks, because the logger is shared with whatever runs next.
  logger->set_level(level);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(counters.fallbacks_1x - fallbacks, 1u);

  log.Clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 4; ++i) HeapFull("shader view");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.Find("descriptor heap full, the object is not drawn").size(), 8u)
      << "32 calls from 8 threads log 8 lines";
  // Clearing drops the captured lines but gives back none of the budget.
  log.Clear();
  HeapFull("render target view");
  EXPECT_TRUE(log.Lines().empty()) << "the ninth call logs nothing, whichever heap";
}

// 8000 attempts compete for 40 units. If the test for zero and the decrement were separate steps,
// two threads could both see the last unit, and the unsigned value would wrap to a huge budget.
TEST(HealthMessagesTest, RacingThreadsNeverSpendMoreThanTheBudget) {
  std::atomic<std::uint32_t> budget{40};
  std::atomic<std::uint32_t> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (TakeBudget(budget)) taken.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken, 40u);
  EXPECT_EQ(budget, 0u);
}

// The append that finds the list full empties it first and then adds its value, so only the newest
// sample is left and the list cannot grow past the limit.
TEST(HealthMessagesTest, SampleListsAreEmptiedWhenFull) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < kMaxTimingSamples; ++i) AppendSample(samples, 1.0f);
  EXPECT_EQ(samples.size(), kMaxTimingSamples);
  AppendSample(samples, 2.0f);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0], 2.0f);
}

}  // namespace
}  // namespace tw::native
