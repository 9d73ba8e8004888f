// The overrides with the native renderer on: the process's working folder holds a valid native
// shader cache file and tw_native_render is set before anything asks whether it is enabled.
#include "native_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_presenter.h"
#include "log_capture.h"
#include "native_graphics_system.h"
#include "native_renderer.h"
#include "rex/cvar.h"
#include "rex/ppc/function.h"

PPC_EXTERN_FUNC(sub_824DA330);

namespace tw::native {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;

class NativeRendererOn : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tw_native_on_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "native");
    std::ofstream(folder_ / "native" / "tw_native_shaders.bin", std::ios::binary)
        << std::string("TWNS0001\0\0\0\0\0\0\0\0", 16);
    fs::current_path(folder_);
    ASSERT_TRUE(rex::cvar::SetFlagByName("tw_native_render", "true"));
    ASSERT_TRUE(rex::cvar::SetFlagByName("tw_native_gpu_markers", "true"));
    LogCapture::Get().Clear();
    ASSERT_TRUE(Enabled());
    gpu_markers_warning_ = LogCapture::Get().Contains(
        "Native renderer: GPU markers requested but DRED breadcrumb contexts are unavailable");
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder_);
  }
  static inline bool gpu_markers_warning_ = false;

 private:
  fs::path folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NativeRendererOn);

TEST(NativeHooksTest, EnablingPreparesTheGpuDiagnostics) {
  EXPECT_TRUE(NativeRendererOn::gpu_markers_warning_)
      << "vkd3d has no DRED: tw_native_gpu_markers falls back with its warning";
}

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
  rex::cvar::SetFlagByName("tw_d3d12_gpu_validation", "false");
}

TEST(NativeHooksTest, SwapEndsTheFrameInTheRendererAndLogsItsStatistics) {
  PPCContext ctx{};
  std::uint8_t* base = nullptr;
  ctx.r3 = 0x40001000;
  ctx.r4 = 0x1F000000;
  const std::uint32_t frames = RendererFrameNumber();
  sub_824DA330(ctx, base);
  EXPECT_EQ(ctx.r3, 0u) << "without a graphics system the swap still returns 0";
  EXPECT_EQ(RendererFrameNumber(), frames + 1);

  testing::CountingPresenter* presenter = nullptr;
  NativeGraphicsSystem system([&] { return testing::CountingProvider::Create(&presenter); });
  ASSERT_EQ(system.SetupPresentation(nullptr), 0u);
  LogCapture& log = LogCapture::Get();
  log.Clear();
  for (int swap = 1; swap <= 1200; ++swap) {
    ctx.r3 = 0x40001000;
    ctx.r4 = 0x1F000000;
    sub_824DA330(ctx, base);
    ASSERT_EQ(ctx.r3, 0u);
  }
  EXPECT_EQ(system.swap_count(), 1200u);
  EXPECT_EQ(presenter->refreshes, 1200);
  const auto lines = log.Find("Native renderer: frame #");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text.rfind("Native renderer: frame #1: 0 draws (0 skipped)", 0), 0u);
  EXPECT_EQ(lines[1].text.rfind("Native renderer: frame #600: ", 0), 0u);
  EXPECT_EQ(lines[2].text.rfind("Native renderer: frame #1200: ", 0), 0u);
  EXPECT_NE(lines[0].text.find("; health: create failures 0"), std::string::npos);
  EXPECT_NE(lines[0].text.find("; dc_lut writes 0 changes 0; ring kicks 0"), std::string::npos);

  rex::cvar::SetFlagByName("tw_native_stats_frames", "0");
  log.Clear();
  for (int swap = 0; swap < 600; ++swap) sub_824DA330(ctx, base);
  EXPECT_TRUE(log.Find("Native renderer: frame #").empty()) << "0: only frame #1 has a line";
  rex::cvar::SetFlagByName("tw_native_stats_frames", "600");
}

}  // namespace
}  // namespace tw::native
