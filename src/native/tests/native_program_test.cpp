// The built game program with the native renderer asked for: a valid shader cache file turns it
// on, an incomplete one leaves the emulated renderer with an error naming both places; a lost
// device ends the game with the GPU-lost message.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "program_runner.h"

namespace {

using shell_test::Contains;
using shell_test::Installation;
using shell_test::RunOptions;

std::string CacheHeader(std::uint32_t entries, std::uint32_t code_size) {
  std::string bytes = "TWNS0001";
  for (std::uint32_t v : {entries, code_size}) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return bytes;
}

RunOptions NativeRun(const Installation& app) {
  RunOptions options;
  options.args = {"--tw_native_render=true", "--guest_demo_frames=20"};
  options.unset_env = shell_test::kHostOverrideVariables;
  options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
  return options;
}

TEST(NativeProgramTest, AValidCacheRunsTheNativeRenderer) {
  Installation app(TW_TARNWELL_EXE);
  app.WriteGameData(tw::guest::Region::kEurope);
  app.WriteFile("native/tw_native_shaders.bin", CacheHeader(0, 0));
  RunOptions options = NativeRun(app);
  options.args.push_back("--tw_native_gamma_ramp=true");
  const shell_test::RunResult result = shell_test::Run(app, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app.ReadLog();
  for (const char* line :
       {"Native renderer ENABLED (tw_native_render): replacing the Xenos GPU emulator",
        "Native renderer: presentation ready (D3D12), milestone 0 skeleton",
        "Native renderer: guest GPU side ready (MMIO 0x7FC80000 registered, vblank thread started)",
        "Native renderer: frame #1: 0 draws (0 skipped)",
        "Native renderer: Swap #1 (front buffer texture ",
        // The stand-in game's graphics device, ring, interrupts and gamma ramp; the ramp is
        // written at device creation and once more at the device's first swap.
        "Native renderer: SetInterruptCallback(824D3600, 842F2000)",
        "Native renderer: XDK ring buffer at 00100000 (2^10 bytes)",
        "Native renderer: ring read-pointer write-back at 00102000 (block 2^6)",
        "Native ring: kick read 000000 write 000024 (ring 00100000 size 2000)",
        "Native ring: EVENT_WRITE_SHD init 80000000 addr 00102012 value 00000001",
        "Native renderer: guest display gamma ramp (version 378, identity false, pwl writes 768)",
        "Native renderer: display gamma ramp written from the device ramp (first swap of this "
        "device)",
        "Stand-in game: after the last ring kick the fence holds 20 and the memory write 20"}) {
    EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
  }
  std::smatch interrupts;
  ASSERT_TRUE(std::regex_search(
      log, interrupts,
      std::regex(
          R"(Stand-in game: (\d+) vertical-blank interrupts and 20 ring interrupts counted)")))
      << log;
  EXPECT_GT(std::stoi(interrupts[1]), 0) << "the vertical blank reached the guest's callback";
  EXPECT_FALSE(Contains(log, "Xenos: ")) << log;
  EXPECT_FALSE(Contains(log, "outside every range")) << log;
}

// The presenter's test switch loses the device at the third refresh. vkd3d keeps no DRED data
// and has no ID3D12Device5 (so the renderer's own loss frame does nothing): the report falls back
// to the reason line, and the message names the log before the game ends with code 3.
TEST(NativeProgramTest, ALostDeviceEndsTheGameWithAMessageNamingTheLog) {
  Installation app(TW_TARNWELL_EXE);
  app.WriteGameData(tw::guest::Region::kEurope);
  app.WriteFile("native/tw_native_shaders.bin", CacheHeader(0, 0));
  RunOptions options = NativeRun(app);
  options.args.push_back("--d3d12_test_device_lost_at=3");
  options.args.push_back("--tw_native_test_gpu_loss_frame=1");
  const shell_test::RunResult result = shell_test::Run(app, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 3);
  const std::string log = app.ReadLog();
  const std::string log_file = app.executable().parent_path().string() + "/logs/tarnwell.log";
  for (const std::string& text : std::vector<std::string>{
           "D3D12 presenter: the device was lost (HRESULT 887A0005)",
           "Native renderer: host GPU lost (responsible: true)", "Native renderer: no DRED data",
           "Message box (Tarnwell Recompilation - GPU lost): The graphics card stopped responding "
           "while the native renderer was drawing (GPU lost).",
           "attach this log (it records what the graphics card was doing):\n\n" + log_file +
               "\n\nUntil it is fixed you can play with the emulated renderer"}) {
    EXPECT_TRUE(Contains(log, text)) << text << "\n" << log;
  }
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(Native renderer: GPU loss reason 0x00000000 S_OK \(device still alive\) )"
                      R"(\(frame \d+, draws this frame 0\))")))
      << log;
  EXPECT_EQ(shell_test::LinesWith(log, "Message box").size(), 1u);
  EXPECT_FALSE(Contains(log, "test: removing the D3D12 device")) << log;
}

TEST(NativeProgramTest, AnIncompleteCacheKeepsTheEmulatedRenderer) {
  Installation app(TW_TARNWELL_EXE);
  app.WriteGameData(tw::guest::Region::kEurope);
  app.WriteFile("native/tw_native_shaders.bin", CacheHeader(1, 64) + std::string(24, '\0'));
  const shell_test::RunResult result = shell_test::Run(app, NativeRun(app));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app.ReadLog();
  const std::string folder = app.executable().parent_path().string();
  // 16 + 24 bytes of the 16 + 24 + 64 that its header asks for: there, but not whole.
  EXPECT_TRUE(
      Contains(log, "Native renderer requested (tw_native_render) but its shader cache " + folder +
                        "/native/tw_native_shaders.bin is truncated (40 of 104 bytes); using "
                        "the emulated renderer. Reinstall from the release zip to get the "
                        "native renderer."))
      << log;
  EXPECT_FALSE(Contains(log, "is missing")) << log;
  EXPECT_TRUE(Contains(log, "Xenos: presentation ready")) << log;
  EXPECT_FALSE(Contains(log, "Native renderer ENABLED")) << log;
  EXPECT_FALSE(Contains(log, "outside every range")) << "the guest's register writes land\n" << log;
}

}  // namespace
