// The stand-in's graphics driver on the real runtime, against a graphics system that records what
// reaches it: the set-up calls, the register writes of the display gamma ramp and of the ring's
// write pointer, and the packets of every ring kick.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "log_capture.h"
#include "region_suite.h"
#include "rex/memory/memory.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/graphics_system.h"
#include "rex/system/xthread.h"
#include "standin_run.h"
#include "tarnwell_pch.h"

namespace {

namespace sd = tarnwell_standin;
using rex::test::LogCapture;

constexpr uint32_t kRingDwords = sd::kRingBytes / 4;

struct RegisterWrite {
  uint32_t index;
  uint32_t value;
  bool operator==(const RegisterWrite&) const = default;
};

// The guest's register writes, in order; registered as the register window of a memory.
struct RegisterLog {
  std::vector<RegisterWrite> writes;
  std::vector<std::vector<uint32_t>> kicks;  // the packets before each new write pointer
  rex::memory::Memory* memory = nullptr;
  uint32_t ring = 0;

  bool Register(rex::memory::Memory* guest_memory) {
    memory = guest_memory;
    return memory->AddVirtualMappedRange(
        sd::kRegisterWindow, 0xFFFF0000, 0xFFFF, this,
        [](void*, void*, uint32_t) -> uint32_t { return 0; },
        [](void*, void* context, uint32_t address, uint32_t value) {
          static_cast<RegisterLog*>(context)->Write((address & 0xFFFF) >> 2, value);
        });
  }
  void Write(uint32_t index, uint32_t value) {
    writes.push_back({index, value});
    if (index != sd::kRegisterRingWritePointer) return;
    std::vector<uint32_t> packets;
    for (uint32_t i = 0; i < sd::kPacketDwordsPerKick; ++i) {
      const uint32_t slot = (value + kRingDwords - sd::kPacketDwordsPerKick + i) % kRingDwords;
      packets.push_back(__builtin_bswap32(
          *reinterpret_cast<const uint32_t*>(memory->TranslatePhysical(ring + slot * 4))));
    }
    kicks.push_back(packets);
  }
  std::vector<RegisterWrite> GammaWrites() const {
    std::vector<RegisterWrite> gamma;
    for (const RegisterWrite& w : writes) {
      if (w.index >= sd::kRegisterLutMode && w.index <= sd::kRegisterLutWriteMask)
        gamma.push_back(w);
    }
    return gamma;
  }
};

// The packets of the kick numbered `kick`, for GPU memory at `physical`.
std::vector<uint32_t> KickPackets(uint32_t physical, uint32_t kick) {
  return {sd::kPacketEventWriteShd,
          sd::kEventWriteSwapCount,
          (physical + sd::kGpuFence) | sd::kEndianSwap32,
          kick,
          sd::kPacketMemWrite,
          (physical + sd::kGpuFrameWord) | sd::kEndianSwap32,
          kick,
          sd::kPacketInterrupt,
          sd::kInterruptRing};
}

// One display of the ramp CreateDevice fills (entry i = i * 257 in each table): the 256-entry
// table through the sequential colour register, then the piecewise-linear ramp.
std::vector<RegisterWrite> RampDispatch() {
  std::vector<RegisterWrite> w = {
      {sd::kRegisterLutMode, 0}, {sd::kRegisterLutWriteMask, 7}, {sd::kRegisterLutIndex, 0}};
  for (uint32_t i = 0; i < sd::kRampEntries; ++i) {
    for (int component = 0; component < 3; ++component) {
      w.push_back({sd::kRegisterLutSequentialColor, i * 257});
    }
  }
  w.insert(w.end(),
           {{sd::kRegisterLutMode, 1}, {sd::kRegisterLutWriteMask, 7}, {sd::kRegisterLutIndex, 0}});
  for (uint32_t segment = 0; segment < sd::kRampEntries / 2; ++segment) {
    for (int component = 0; component < 3; ++component) {
      w.push_back({sd::kRegisterLutPwlData, (segment * 2 * 257) << 16 | 257});
    }
  }
  return w;
}

// A graphics system that records the guest's graphics set-up and register writes. At each swap it
// raises a vertical-blank interrupt; at the second it asks for the device's gamma ramp again, as
// the game does when its brightness changes.
class RecordingGraphics final : public rex::system::IGraphicsSystem {
 public:
  explicit RecordingGraphics(RegisterLog& log) : log_(log) {}
  uint32_t SetupPresentation(rex::ui::WindowedAppContext*) override { return 0; }
  uint32_t SetupGuestGpu(rex::runtime::FunctionDispatcher* dispatcher,
                         rex::system::KernelState*) override {
    dispatcher_ = dispatcher;
    return log_.Register(dispatcher->memory()) ? 0 : rex::system::kGraphicsStatusUnsuccessful;
  }
  bool HasPresenter() const override { return false; }
  void SetInterruptCallback(uint32_t address, uint32_t data) override {
    callback = address;
    user_data = data;
  }
  void InitializeRingBuffer(uint32_t address, uint32_t size_log2) override {
    log_.ring = address;
    ring_size_log2 = size_log2;
  }
  void EnableReadPointerWriteBack(uint32_t address, uint32_t block_size_log2) override {
    write_back = address;
    write_back_block_log2 = block_size_log2;
  }
  void Shutdown() override {}
  void Swap(uint32_t, uint32_t, uint32_t) override {
    ++swaps;
    const uint64_t args[] = {0, user_data};
    dispatcher_->ExecuteInterrupt(rex::system::XThread::GetCurrentThread()->thread_state(),
                                  callback, args, 2);
    if (swaps == 2) {
      uint8_t* base = dispatcher_->memory()->virtual_membase();
      const uint32_t request = user_data + sd::kDeviceGammaRequest;
      rex::ppc::StoreBE8(base, request, rex::ppc::LoadBE8(base, request) | sd::kGammaRewrite);
    }
  }

  uint32_t callback = 0;
  uint32_t user_data = 0;
  uint32_t ring_size_log2 = 0;
  uint32_t write_back = 0;
  uint32_t write_back_block_log2 = 0;
  int swaps = 0;

 private:
  RegisterLog& log_;
  rex::runtime::FunctionDispatcher* dispatcher_ = nullptr;
};

TEST(REGION_SUITE(StandinGraphics), TheDriverSetsUpItsDeviceKicksTheRingAndWritesTheGammaRamp) {
  LogCapture::Get().Clear();
  rex::GetLoggerRaw(CoreLogCategory())->set_level(spdlog::level::info);
  RegisterLog log;
  auto graphics = std::make_unique<RecordingGraphics>(log);
  RecordingGraphics& recorded = *graphics;
  rex::RuntimeConfig config;
  config.graphics_system = std::move(graphics);
  constexpr uint32_t kFrames = 6;
  auto run = guest_test::RunStandin(
      kFrames, std::filesystem::path(testing::TempDir()) / "standin_graphics", std::move(config));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 0u);
  uint8_t* base = run.runtime->memory()->virtual_membase();

  // The device, published where the game's Direct3D code keeps its pointer.
  const uint32_t device = tarnwell_guest::kStandinData + sd::kDeviceBlock;
  EXPECT_EQ(rex::ppc::LoadBE32(base, TW_ADDR(DevicePointer)), device);
  EXPECT_EQ(recorded.callback, uint32_t(TW_ADDR(GraphicsInterrupt)));
  EXPECT_EQ(recorded.user_data, device);
  const uint32_t physical = rex::memory::Memory::GetPhysicalAddress(TW_ADDR(GpuMemory));
  EXPECT_EQ(log.ring, physical);
  EXPECT_EQ(recorded.ring_size_log2, sd::kRingSizeLog2);
  EXPECT_EQ(recorded.write_back, physical + sd::kGpuReadPointer);
  EXPECT_EQ(recorded.write_back_block_log2, sd::kReadPointerBlockLog2);

  // One kick a frame, each ending in its fence, memory write and interrupt.
  ASSERT_EQ(log.kicks.size(), kFrames);
  std::vector<uint32_t> pointers;
  for (const RegisterWrite& w : log.writes) {
    if (w.index == sd::kRegisterRingWritePointer) pointers.push_back(w.value);
  }
  for (uint32_t kick = 1; kick <= kFrames; ++kick) {
    SCOPED_TRACE(kick);
    EXPECT_EQ(pointers[kick - 1], kick * sd::kPacketDwordsPerKick);
    EXPECT_EQ(log.kicks[kick - 1], KickPackets(physical, kick));
  }
  EXPECT_EQ(rex::ppc::LoadBE32(base, device + sd::kDeviceKicks), kFrames);

  // The ramp is displayed at device creation, then once more after the second swap asked for it.
  std::vector<RegisterWrite> expected = RampDispatch();
  const std::vector<RegisterWrite> once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_TRUE(log.GammaWrites() == expected) << log.GammaWrites().size() << " gamma writes";
  EXPECT_EQ(rex::ppc::LoadBE8(base, device + sd::kDeviceGammaRequest) & sd::kGammaRewrite, 0);
  EXPECT_EQ(rex::ppc::LoadBE32(base, device + sd::kDeviceFrontBufferFormat),
            sd::kFrontBufferFormat);

  // The interrupt callback counted each swap's vertical blank; no GPU walked the ring here.
  auto& lines = LogCapture::Get();
  EXPECT_EQ(lines
                .Find("Stand-in game: graphics device at 0x" + fmt::format("{:08X}", device) +
                      ", command ring at physical 0x" + fmt::format("{:08X}", physical))
                .size(),
            1u);
  EXPECT_EQ(
      lines.Find("Stand-in game: 6 vertical-blank interrupts and 0 ring interrupts counted").size(),
      1u);
  EXPECT_EQ(
      lines.Find("Stand-in game: after the last ring kick the fence holds 0 and the memory write 0")
          .size(),
      1u);
}

TEST(REGION_SUITE(StandinGraphics), ARingKickWrapsAtTheEndOfTheRing) {
  rex::memory::Memory memory;
  ASSERT_TRUE(memory.Initialize());
  uint8_t* base = memory.virtual_membase();
  RegisterLog log;
  ASSERT_TRUE(log.Register(&memory));
  const uint32_t physical = rex::memory::Memory::GetPhysicalAddress(TW_ADDR(GpuMemory));
  log.ring = physical;
  constexpr uint32_t device = 0x40000000;
  ASSERT_TRUE(memory.LookupHeap(device)->AllocFixed(device, sd::kDeviceSize));
  rex::ppc::StoreBE32(base, device + sd::kDeviceRing, TW_ADDR(GpuMemory));
  rex::ppc::StoreBE32(base, device + sd::kDeviceGpuPhysical, physical);
  rex::ppc::StoreBE32(base, device + sd::kDeviceRingWrite, kRingDwords - 4);
  rex::ppc::StoreBE32(base, device + sd::kDeviceKicks, 41);

  PPCContext ctx{};
  ctx.r3 = device;
  TW_FN(KickRing)(ctx, base);

  const uint32_t wrapped = sd::kPacketDwordsPerKick - 4;
  ASSERT_EQ(log.writes.size(), 1u);
  EXPECT_EQ(log.writes[0], (RegisterWrite{sd::kRegisterRingWritePointer, wrapped}));
  EXPECT_EQ(rex::ppc::LoadBE32(base, device + sd::kDeviceRingWrite), wrapped);
  EXPECT_EQ(rex::ppc::LoadBE32(base, device + sd::kDeviceKicks), 42u);
  ASSERT_EQ(log.kicks.size(), 1u);
  EXPECT_EQ(log.kicks[0], KickPackets(physical, 42)) << "four words at the end, five at the start";
  EXPECT_EQ(rex::ppc::LoadBE32(base, TW_ADDR(GpuMemory) + sd::kRingBytes), 0u)
      << "nothing past the ring's end";
}

}  // namespace
