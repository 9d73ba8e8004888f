// The overrides with the native renderer on: the process's working folder holds a valid native
// shader cache file and tw_native_render is set before anything asks whether it is enabled.
#include "native_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_presenter.h"
#include "log_capture.h"
#include "native_graphics_system.h"
#include "native_renderer.h"
#include "native_runtime_fixture.h"
#include "rex/cvar.h"
#include "rex/memory/memory.h"
#include "rex/ppc/function.h"
#include "rex/ppc/memory.h"
#include "rex/runtime.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xthread.h"
#include "tarnwell_pch.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;

// A guest function that traces r3 times.
constexpr std::uint32_t kTraceFunction = 0x821F0300;
// The count arrives in r3 as the start argument that the test hands to the thread, so one mapped
// function serves both the single traces and the long run that uses up the budget.
PPC_FUNC(TraceFromGuestThread) {
  for (std::uint64_t i = 0; i < ctx.r3; ++i) XdkTrace("sub_TRACE", 0x10, 0x20, 0x30);
}
// The all-zero row marks the end of the table.
const PPCFuncMapping kTraceMappings[] = {{kTraceFunction, 0, TraceFromGuestThread},
                                         {0, 0, nullptr}};

// googletest runs SetUp once before the first test of the process, so the cache file, the working
// folder and the flags are all in place before a test body can call anything that asks for the
// renderer's state.
class NativeRendererOn : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tw_native_on_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "native");
    // The header is eight letters and eight zero bytes: two little-endian counts, no entries and
    // no code. The length 16 is given because a string built from the literal alone would end at
    // its first zero byte. The stream is a temporary, so the file is closed and complete before
    // Enabled() reads it.
    std::ofstream(folder_ / "native" / "tw_native_shaders.bin", std::ios::binary)
        << std::string("TWNS0001\0\0\0\0\0\0\0\0", 16);
    fs::current_path(folder_);
    ASSERT_TRUE(rex::cvar::SetFlagByName("tw_native_render", "true"));
    ASSERT_TRUE(rex::cvar::SetFlagByName("tw_native_gpu_markers", "true"));
    // Cleared right before Enabled(), so that a warning found afterwards comes from that call.
    LogCapture::Get().Clear();
    ASSERT_TRUE(Enabled());
    gpu_markers_warning_ = LogCapture::Get().Contains(
        "Native renderer: GPU markers requested but DRED breadcrumb contexts are unavailable");
  }
  void TearDown() override {
    // The process leaves the folder before it is deleted, so its working folder still exists
    // afterwards.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder_);
  }
  // Tests clear the shared log, so the answer is kept here while the line is still in it. It is
  // static because the tests have no typed pointer to the environment.
  static inline bool gpu_markers_warning_ = false;

 private:
  fs::path folder_;
};

// Runs during static initialisation, before main starts the tests. googletest owns the object from
// here on and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NativeRendererOn);

TEST(NativeHooksTest, EnablingPreparesTheGpuDiagnostics) {
  EXPECT_TRUE(NativeRendererOn::gpu_markers_warning_)
      << "vkd3d has no DRED: tw_native_gpu_markers falls back with its warning";
}

// Calls the function twice in one process: the silent call with the flag off must not settle the
// answer for the later call with the flag on.
TEST(NativeHooksTest, GpuValidationWarnsWithoutADebugLayer) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  TWEnableGpuValidation();
  EXPECT_TRUE(log.Lines().empty()) << "off: nothing loaded, nothing logged";
  ASSERT_TRUE(rex::cvar::SetFlagByName("tw_d3d12_gpu_validation", "true"));
  TWEnableGpuValidation();
  EXPECT_EQ(log.Find("tw_d3d12_gpu_validation: no D3D12 debug layer (install the Windows "
                     "optional feature Graphics Tools)")
                .size(),
            1u);
  EXPECT_FALSE(log.Contains("D3D12 GPU-based validation enabled"));
  // Flags belong to the whole process, so each test puts back what it changed for the tests after
  // it.
  rex::cvar::SetFlagByName("tw_d3d12_gpu_validation", "false");
}

// Swaps first with no graphics system, then with one whose presenter counts refreshes. Each swap
// must refresh the presenter once and end one renderer frame, and statistics appear at frame 1 and
// at each multiple of the interval.
TEST(NativeHooksTest, SwapEndsTheFrameInTheRendererAndLogsItsStatistics) {
  PPCContext ctx{};
  std::uint8_t* base = nullptr;
  ctx.r3 = 0x40001000;
  ctx.r4 = 0x1F000000;
  const std::uint32_t frames = RendererFrameNumber();
  sub_824DA330(ctx, base);
  EXPECT_EQ(ctx.r3, 0u) << "without a graphics system the swap still returns 0";
  EXPECT_EQ(RendererFrameNumber(), frames) << "without a context no frame ends";

  // Filled in through the provider that the system's callback creates, so it is read only after
  // SetupPresentation has succeeded.
  testing::CountingPresenter* presenter = nullptr;
  NativeGraphicsSystem system([&] { return testing::CountingProvider::Create(&presenter); });
  ASSERT_EQ(system.SetupPresentation(nullptr), 0u);
  LogCapture& log = LogCapture::Get();
  log.Clear();
  for (int swap = 1; swap <= 1200; ++swap) {
    // The override leaves its result, 0, in r3, so the argument has to be put back before each
    // swap.
    ctx.r3 = 0x40001000;
    ctx.r4 = 0x1F000000;
    sub_824DA330(ctx, base);
    ASSERT_EQ(ctx.r3, 0u);
  }
  EXPECT_EQ(system.swap_count(), 1200u);
  EXPECT_EQ(presenter->refreshes, 1200);
  const auto lines = log.Find("Native renderer: frame #");
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 can match only at the start of the text, which makes these prefix
  // checks; the rest of the line is free to vary.
  EXPECT_EQ(lines[0].text.rfind("Native renderer: frame #1: 0 draws (0 skipped)", 0), 0u);
  EXPECT_EQ(lines[1].text.rfind("Native renderer: frame #600: ", 0), 0u);
  EXPECT_EQ(lines[2].text.rfind("Native renderer: frame #1200: ", 0), 0u);
  EXPECT_NE(lines[0].text.find("; health: create failures 0"), std::string::npos);
  EXPECT_NE(lines[0].text.find("; dc_lut writes 0 changes 0; ring kicks 0"), std::string::npos);

  rex::cvar::SetFlagByName("tw_native_stats_frames", "0");
  log.Clear();
  // These swaps take the frames from 1201 to 1800. With the interval still at 600, frame 1800
  // would have logged a line, so an empty result shows that 0 turns the periodic lines off.
  for (int swap = 0; swap < 600; ++swap) sub_824DA330(ctx, base);
  EXPECT_TRUE(log.Find("Native renderer: frame #").empty()) << "0: only frame #1 has a line";
  rex::cvar::SetFlagByName("tw_native_stats_frames", "600");
}

// A device block in guest memory, with a stack below it, whose ramp differs from the identity in
// every component.
struct GammaDevice {
  static constexpr std::uint32_t kStackSize = 0x10000;
  std::uint32_t address = 0;
  std::uint32_t request() const { return address + tarnwell_standin::kDeviceGammaRequest; }

  // Red falls from 65535 at entry 0 to 0 at entry 255, green rises from 0 to 51000 and blue is
  // constant. The different shapes expose swapped components or a reversed index, and a new blue
  // value alone makes a ramp that can be told from the last one. Entries are big-endian, as the
  // guest stores them.
  void FillRamp(std::uint8_t* base, std::uint16_t blue) const {
    const std::uint32_t ramp = address + tarnwell_standin::kDeviceGammaRamp;
    for (std::uint32_t i = 0; i < 256; ++i) {
      rex::ppc::StoreBE16(base, ramp + tarnwell_standin::kRampRed + 2 * i,
                          static_cast<std::uint16_t>((255 - i) * 257));
      rex::ppc::StoreBE16(base, ramp + tarnwell_standin::kRampGreen + 2 * i,
                          static_cast<std::uint16_t>(i * 200));
      rex::ppc::StoreBE16(base, ramp + tarnwell_standin::kRampBlue + 2 * i, blue);
    }
  }
  // The display gamma table that ramp gives: the top 10 bits of each 16-bit entry.
  static std::array<std::uint32_t, 256> Table(std::uint16_t blue) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      // Red goes in bits 20 to 29, green in 10 to 19 and blue in 0 to 9. For blue 0x8000, entry 0
      // is 1023, 0 and 512, giving 0x3FF00200; entry 1 is 1019, 3 and 512, giving 0x3FB00E00.
      table[i] = ((255 - i) * 257 >> 6) << 20 | (i * 200 >> 6) << 10 | (blue >> 6);
    }
    return table;
  }
};

TEST(NativeHooksTest, TheSwapWritesTheDeviceGammaRampForANewDeviceAndWhenTheGameAsks) {
  // Declared before the runtime so that it outlives the graphics system, whose callback holds its
  // address.
  testing::CountingPresenter* presenter = nullptr;
  auto runtime = std::make_unique<rex::Runtime>("", "", "", "", "");
  rex::RuntimeConfig config;
  auto graphics = std::make_unique<NativeGraphicsSystem>(
      [&] { return testing::CountingProvider::Create(&presenter); });
  // The reference is taken before ownership moves into the configuration; it stays usable as long
  // as the runtime keeps the system.
  NativeGraphicsSystem& system = *graphics;
  config.graphics_system = std::move(graphics);
  ASSERT_EQ(runtime->Setup(TarnwellImageInfo, std::move(config)), rex::X_STATUS_SUCCESS);
  rex::memory::Memory* memory = runtime->memory();
  GammaDevice device;
  ASSERT_TRUE(memory->virtual_heap()->Alloc(tarnwell_standin::kDeviceSize + GammaDevice::kStackSize,
                                            0x10000, &device.address));
  std::uint8_t* base = memory->virtual_membase();
  device.FillRamp(base, 0x8000);
  LogCapture& log = LogCapture::Get();
  const auto swap = [&] {
    PPCContext ctx{};
    // The stack starts 0x100 bytes short of the block's end and grows down, which leaves 0xFF00
    // bytes before it would reach the device's data.
    ctx.r1 = device.address + tarnwell_standin::kDeviceSize + GammaDevice::kStackSize - 0x100;
    ctx.r3 = device.address;
    ctx.r4 = 0x1F000000;
    ctx.r5 = 0x5555;
    ctx.lr = 0x82000040;
    sub_824DA330(ctx, base);
    EXPECT_EQ(ctx.r3, 0u);
    EXPECT_EQ(ctx.r4, 0x1F000000u) << "the arguments are restored after the dispatcher";
    EXPECT_EQ(ctx.r5, 0x5555u);
    EXPECT_EQ(ctx.lr, 0x82000040u);
  };
  std::array<std::uint32_t, 256> lut{};
  const auto written = [&](const char* why) {
    return log
        .Find(std::string("Native renderer: display gamma ramp written from the device ramp (") +
              why + ")")
        .size();
  };

  log.Clear();
  swap();
  EXPECT_EQ(system.CopyGammaLut(lut.data()), 0u) << "off: the ramp is not written";
  EXPECT_TRUE(log.Find("display gamma ramp written").empty());

  ASSERT_TRUE(rex::cvar::SetFlagByName("tw_native_gamma_ramp", "true"));
  // The swap made with the flag off did not use up the device's first swap: the ramp is still
  // written now, with that reason.
  swap();
  // The returned number is 0 until a ramp has been written and stays the same across a swap that
  // writes none, so comparing it detects a write even when the table's contents would be equal.
  const std::uint32_t first = system.CopyGammaLut(lut.data());
  EXPECT_GT(first, 0u);
  EXPECT_EQ(lut, GammaDevice::Table(0x8000));
  EXPECT_EQ(written("first swap of this device"), 1u);
  swap();
  EXPECT_EQ(system.CopyGammaLut(lut.data()), first) << "the same device asks for nothing";
  EXPECT_EQ(written("first swap of this device"), 1u);

  // The game changes its ramp and sets bit 0x40 of its request byte; the other bits stay.
  device.FillRamp(base, 0x4000);
  // 0x41 is the request bit 0x40 plus an unrelated bit 0x01. After the swap 0x01 must remain, so
  // only the request is cleared.
  rex::ppc::StoreBE8(base, device.request(), 0x41);
  swap();
  system.CopyGammaLut(lut.data());
  EXPECT_EQ(lut, GammaDevice::Table(0x4000));
  EXPECT_EQ(written("XDK re-request"), 1u);
  EXPECT_EQ(rex::ppc::LoadBE8(base, device.request()), 0x01);
  // Four swaps, including the one with the gamma flag off: counting does not depend on the ramp.
  EXPECT_EQ(system.swap_count(), 4u);
  rex::cvar::SetFlagByName("tw_native_gamma_ramp", "false");
}

// Only guest threads whose name begins with "XThread" are traced, and only 30000 lines a run.
TEST(NativeHooksTest, XdkTraceFollowsTheThreadNameAndItsBudget) {
  rex::Runtime runtime("", "", "", "", "");
  ASSERT_EQ(runtime.Setup(testing::TestImage(kTraceMappings), rex::RuntimeConfig{}),
            rex::X_STATUS_SUCCESS);
  auto run_thread = [&](const char* name, std::uint32_t traces) {
    if (name) rex::system::XThread::SetPendingGuestThreadName(name);
    rex::system::object_ref<rex::system::XThread> thread(
        new rex::system::XThread(runtime.kernel_state(), 0, 0, kTraceFunction, traces, 0, false));
    ASSERT_EQ(thread->Create(), rex::X_STATUS_SUCCESS);
    // Waiting for the thread to end ensures that its lines are in the log before the caller counts
    // them.
    ASSERT_EQ(thread->Wait(0, 0, 0, nullptr), rex::X_STATUS_SUCCESS);
  };
  LogCapture& log = LogCapture::Get();
  log.Clear();
  run_thread(nullptr, 1);
  EXPECT_TRUE(log.Find("Native xdk:").empty()) << "tw_native_trace is off";

  ASSERT_TRUE(rex::cvar::SetFlagByName("tw_native_trace", "true"));
  struct Case {
    const char* name;
    bool traced;
  };
  // "XThrea" is one letter short and "Worker XThread" has the word in the wrong place, so neither
  // a shorter comparison nor a search anywhere in the name would pass.
  for (const Case& c : {Case{nullptr, true}, Case{"XThread", true}, Case{"XThreadWorker", true},
                        Case{"XThrea", false}, Case{"Worker XThread", false}}) {
    log.Clear();
    run_thread(c.name, 1);
    EXPECT_EQ(log.Find("Native xdk: sub_TRACE r3=00000010 r4=00000020 r5=00000030").size(),
              c.traced ? 1u : 0u)
        << (c.name ? c.name : "the default name");
  }
  log.Clear();
  run_thread("XThread", 30005);
  // Three of the five named cases were traced, so 29997 lines remain of the 30000 and the last 8
  // of the 30005 calls are dropped. Calls made with the flag off or from other threads cost
  // nothing, or the count would be lower.
  EXPECT_EQ(log.Find("Native xdk:").size(), 30000u - 3u) << "three lines were spent above";
  rex::cvar::SetFlagByName("tw_native_trace", "false");
}

}  // namespace
}  // namespace tw::native
