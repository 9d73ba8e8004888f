// The kernel exports the guest imports, called as the generated code calls them.
#include "rex/kernel/exports.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>

#include "guest_fixture.h"
#include "log_capture.h"
#include "rex/kernel/crt/heap.h"
#include "rex/kernel/xboxkrnl/video.h"
#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"
#include "rex/runtime.h"
#include "rex/system/graphics_system.h"
#include "rex/system/xthread.h"

namespace {

// Drives kernel exports through registers and guest memory: arguments go into a PPCContext, the
// export gets that context with the base of guest memory, and the result is read back from r3 or
// from guest memory. The fixture sets up a new runtime for each test, plus a scratch block for in
// and out parameters; register values carry over between the calls of one test. The video mode and
// heap tests also call host functions directly. The graphics test builds its own runtime, because
// its recorder has to be in the config that Setup receives.
const std::vector<PPCFuncMapping> kNoFunctions = {{0, 0, nullptr}};

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<rex::Runtime>("", "", "", "", "");
    // MakeImage stores only a pointer to the table's data, so the table must outlive the image;
    // kNoFunctions does, being at namespace scope.
    image_ = rex::test::MakeImage(kNoFunctions);
    ASSERT_EQ(runtime_->Setup(image_, {}), rex::X_STATUS_SUCCESS);
    base_ = runtime_->memory()->virtual_membase();
    ASSERT_TRUE(runtime_->memory()->virtual_heap()->Alloc(0x10000, 0, &scratch_));
  }

  rex::PPCImageInfo image_{};
  // base_ and scratch_ refer to this runtime's memory, so neither may be used once it is reset.
  std::unique_ptr<rex::Runtime> runtime_;
  uint8_t* base_ = nullptr;
  uint32_t scratch_ = 0;
  PPCContext ctx_{};
};

TEST_F(ExportsTest, RegionFrequencyAndDelay) {
  __imp__XGetGameRegion(ctx_, base_);
  EXPECT_EQ(ctx_.r3, 0xFFFFu);
  __imp__KeQueryPerformanceFrequency(ctx_, base_);
  EXPECT_EQ(ctx_.r3, 50'000'000u);

  // The unit is 100 ns and a negative value counts from now: 300'000 x 100 ns = 30 ms. The export
  // takes the guest address of the value in r5, not the value.
  rex::ppc::StoreBE64(base_, scratch_, static_cast<uint64_t>(-300'000));  // 30 ms, relative
  ctx_.r5 = scratch_;
  auto start = std::chrono::steady_clock::now();
  __imp__KeDelayExecutionThread(ctx_, base_);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(ctx_.r3, 0u);
}

TEST_F(ExportsTest, WaitAndCloseReportBadHandlesAndTimeouts) {
  ctx_.r3 = 0x12345678;
  __imp__NtClose(ctx_, base_);
  EXPECT_EQ(ctx_.r3, rex::X_STATUS_INVALID_HANDLE);
  // Set again because the status of NtClose has overwritten r3. The null timeout in r6 means wait
  // without limit, so the bad handle has to be refused before any waiting starts.
  ctx_.r3 = 0x12345678;
  ctx_.r6 = 0;
  __imp__NtWaitForSingleObjectEx(ctx_, base_);
  EXPECT_EQ(ctx_.r3, rex::X_STATUS_INVALID_HANDLE);

  // A suspended thread is never signalled: a 10 ms wait times out, a zero timeout polls.
  ctx_.r3 = scratch_;
  ctx_.r4 = 0;
  ctx_.r5 = 0;
  ctx_.r6 = 0;
  // The start address has no entry in the empty function table; the thread is created suspended
  // and never gets to run it.
  ctx_.r7 = rex::test::kCodeBase;
  ctx_.r8 = 0;
  ctx_.r9 = rex::system::X_CREATE_SUSPENDED;
  __imp__ExCreateThread(ctx_, base_);
  ASSERT_EQ(ctx_.r3, rex::X_STATUS_SUCCESS);
  uint32_t handle = rex::ppc::LoadBE32(base_, scratch_);
  for (int64_t timeout : {int64_t(-100'000), int64_t(0)}) {
    // Offset 8 keeps the timeout clear of the handle word that ExCreateThread wrote at the start
    // of the block.
    rex::ppc::StoreBE64(base_, scratch_ + 8, static_cast<uint64_t>(timeout));
    ctx_.r3 = handle;
    // For the poll r6 points at a stored 0, which is not the same as the null r6 above.
    ctx_.r6 = scratch_ + 8;
    __imp__NtWaitForSingleObjectEx(ctx_, base_);
    EXPECT_EQ(ctx_.r3, rex::X_STATUS_TIMEOUT) << timeout;
  }
  ctx_.r3 = handle;
  __imp__NtClose(ctx_, base_);
  EXPECT_EQ(ctx_.r3, rex::X_STATUS_SUCCESS);

  // The thread, never resumed, ends with the title and does not hold up teardown.
  rex::test::LogCapture::Get().Clear();
  // Reset here, not left to the fixture's destructor, so that the log can be checked after
  // teardown.
  runtime_.reset();
  EXPECT_FALSE(rex::test::LogCapture::Get().Contains("still running"));
}

TEST_F(ExportsTest, DbgPrintLogsTheGuestText) {
  const char text[] = "Tarnwell stand-in: hello\n";
  // sizeof counts the closing NUL, so the guest string is terminated.
  std::memcpy(runtime_->memory()->TranslateVirtual(scratch_), text, sizeof(text));
  rex::test::LogCapture::Get().Clear();
  ctx_.r3 = scratch_;
  __imp__DbgPrint(ctx_, base_);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("DbgPrint: Tarnwell stand-in: hello"));
  // Text at an unmapped address is reported instead of read.
  ctx_.r3 = 0x7F000000;
  __imp__DbgPrint(ctx_, base_);
  // r3 went in as 0x7F000000, so 0 shows that the export set a result.
  EXPECT_EQ(ctx_.r3, 0u);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("text at 7F000000 is not in guest memory"));
}

TEST_F(ExportsTest, VideoModeIsBigEndian720p) {
  rex::system::X_VIDEO_MODE mode;
  rex::kernel::xboxkrnl::VdQueryVideoMode(&mode);
  EXPECT_EQ(__builtin_bswap32(mode.display_width), 1280u);
  EXPECT_EQ(__builtin_bswap32(mode.display_height), 720u);
  // The rate is a float in guest byte order. Its bits are swapped as an integer and only then
  // copied into a float: 60.0f is 0x42700000.
  uint32_t bits = __builtin_bswap32(mode.refresh_rate);
  float refresh;
  std::memcpy(&refresh, &bits, sizeof(refresh));
  EXPECT_FLOAT_EQ(refresh, 60.0f);
}

// Records the guest's graphics set-up calls.
class RecordingGraphicsSystem final : public rex::system::IGraphicsSystem {
 public:
  std::uint32_t SetupPresentation(rex::ui::WindowedAppContext*) override { return 0; }
  std::uint32_t SetupGuestGpu(rex::runtime::FunctionDispatcher*,
                              rex::system::KernelState*) override {
    return 0;
  }
  bool HasPresenter() const override { return false; }
  void SetInterruptCallback(std::uint32_t callback, std::uint32_t user_data) override {
    calls.push_back({1, callback, user_data});
  }
  void InitializeRingBuffer(std::uint32_t address, std::uint32_t size_log2) override {
    calls.push_back({2, address, size_log2});
  }
  void EnableReadPointerWriteBack(std::uint32_t address, std::uint32_t block_log2) override {
    calls.push_back({3, address, block_log2});
  }
  void Shutdown() override {}
  // One entry per call, in order of arrival: a tag (1 interrupt callback, 2 ring buffer, 3 read
  // pointer write-back), then the two arguments.
  std::vector<std::array<std::uint32_t, 3>> calls;
};

TEST(GraphicsExportsTest, TheGuestsGraphicsSetUpReachesTheGraphicsSystem) {
  auto runtime = std::make_unique<rex::Runtime>("", "", "", "", "");
  const rex::PPCImageInfo image = rex::test::MakeImage(kNoFunctions);
  rex::RuntimeConfig config;
  auto graphics = std::make_unique<RecordingGraphicsSystem>();
  // Taken before the move into the config; valid only as long as the runtime keeps the graphics
  // system alive.
  RecordingGraphicsSystem* recorder = graphics.get();
  config.graphics_system = std::move(graphics);
  ASSERT_EQ(runtime->Setup(image, std::move(config)), rex::X_STATUS_SUCCESS);
  uint8_t* base = runtime->memory()->virtual_membase();
  PPCContext ctx{};
  ctx.r3 = 0x82460A10;
  ctx.r4 = 0x1234;
  __imp__VdSetGraphicsInterruptCallback(ctx, base);
  EXPECT_EQ(ctx.r3, 0u);
  ctx.r3 = 0xA0100000;
  ctx.r4 = 12;
  __imp__VdInitializeRingBuffer(ctx, base);
  ctx.r3 = 0xA0200000;
  ctx.r4 = 6;
  __imp__VdEnableRingBufferRPtrWriteBack(ctx, base);
  // Comparing the whole list also checks the order and rules out extra calls, those during Setup
  // included. The log2 sizes 12 and 6 arrive unconverted.
  const std::vector<std::array<std::uint32_t, 3>> expected = {
      {1, 0x82460A10, 0x1234}, {2, 0xA0100000, 12}, {3, 0xA0200000, 6}};
  EXPECT_EQ(recorder->calls, expected);

  uint32_t mode = 0;
  ASSERT_TRUE(runtime->memory()->virtual_heap()->Alloc(0x1000, 0, &mode));
  ctx.r3 = mode;
  __imp__VdQueryVideoMode(ctx, base);
  EXPECT_EQ(rex::ppc::LoadBE32(base, mode), 1280u);
  EXPECT_EQ(rex::ppc::LoadBE32(base, mode + 4), 720u);
  ctx.r3 = 0xA0123450;
  __imp__MmGetPhysicalAddress(ctx, base);
  EXPECT_EQ(ctx.r3, 0x00123450u);
  // This address comes back unchanged, while 0xA0123450 lost its 0xA0000000 base. Masking both
  // with 0x1FFFFFFF would give 0x00001000 here.
  ctx.r3 = 0x40001000;
  __imp__MmGetPhysicalAddress(ctx, base);
  EXPECT_EQ(ctx.r3, 0x40001000u);
}

TEST_F(ExportsTest, GuestCHeapIsReservedInGuestMemory) {
  EXPECT_FALSE(rex::kernel::crt::InitHeap(0, runtime_->memory()));
  // The size is in MiB: 16 << 20 = 16,777,216 bytes, all of which must show as allocated in the
  // guest's virtual heap.
  ASSERT_TRUE(rex::kernel::crt::InitHeap(16, runtime_->memory()));
  EXPECT_EQ(rex::kernel::crt::HeapSize(), 16u << 20);
  EXPECT_TRUE(
      runtime_->memory()->virtual_heap()->IsAllocated(rex::kernel::crt::HeapBase(), 16u << 20));
  EXPECT_FALSE(rex::kernel::crt::InitHeap(2048, runtime_->memory()));  // more than the heap holds
}

}  // namespace
