// The graphics system that the runtime holds instead of its GPU emulation when the native
// renderer is on: the Direct3D 12 provider and presenter, the guest's GPU register window and
// command ring, the vertical-blank interrupts, and the present of every guest frame (the
// renderer's picture, or a placeholder). Also the one-time decision whether the native renderer
// is used, with the discovery of its shader cache file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native_graphics_system/gamma_lut.h"
#include "rex/system/graphics_system.h"
#include "rex/system/xobject.h"

namespace rex::memory {
class Memory;
}
namespace rex::system {
class XHostThread;
}
namespace rex::ui::d3d12 {
class D3D12Provider;
}

namespace tw::native {

// Whether the native renderer is used: tw_native_render on and a valid native shader cache file
// found; worked out once per process.
bool Enabled();

// folder/native/tw_native_shaders.bin and
// folder/userdata/cache/shaders/shareable/tw_native_shaders.bin.
std::filesystem::path ShaderCachePathNative(const std::filesystem::path& folder);
std::filesystem::path ShaderCachePathShareable(const std::filesystem::path& folder);
// The folders searched for the native shader cache, in order: the executable's folder, then the
// current folder when it is another one.
std::vector<std::filesystem::path> ShaderCacheFolders();
// The newest valid native shader cache file of the two candidates in the folder.
std::optional<std::filesystem::path> FindNativeShaderCache(const std::filesystem::path& folder);

// A file at a candidate path that is not a valid native shader cache file, and why.
enum class ShaderCacheDefect {
  kUnreadable,  // it cannot be opened, or its size or time cannot be read
  kBadHeader,   // shorter than its 16-byte header, or without the magic
  kTruncated,   // shorter than its header says: its entries or code are missing
};
struct DefectiveShaderCache {
  std::filesystem::path path;
  ShaderCacheDefect defect = ShaderCacheDefect::kUnreadable;
  std::uint64_t size = 0;    // the file's size (kTruncated)
  std::uint64_t needed = 0;  // the size of a complete file with its header (kTruncated)
};
// The candidates of the folder that are files but not valid ones, in candidate order.
std::vector<DefectiveShaderCache> DefectiveShaderCaches(const std::filesystem::path& folder);

// Counters of the command ring and the register window; the budgets only shrink.
struct RingCounters {
  std::atomic<std::uint32_t> interrupts{0};
  std::atomic<std::uint32_t> packets{0};
  std::atomic<std::uint32_t> fence_writes{0};
  std::atomic<std::uint32_t> memory_writes{0};
  std::atomic<std::uint32_t> scratch_writes{0};
  std::atomic<std::uint32_t> indirect_buffers{0};
  std::atomic<std::uint32_t> vertex_constant_writes{0};
  std::atomic<std::uint32_t> pixel_constant_writes{0};
  std::array<std::atomic<std::uint32_t>, 128> opcodes{};
  std::atomic<std::uint32_t> constant_loads{0};
  std::atomic<std::uint32_t> constant_dwords{0};
  std::atomic<std::uint32_t> constant_logs_left{48};
  std::atomic<std::uint32_t> kick_logs_left{40};
  std::atomic<std::uint32_t> bad_range_logs_left{16};
};

struct FrameOutput;

class NativeGraphicsSystem final : public rex::system::IGraphicsSystem {
 public:
  using ProviderFactory = std::function<std::unique_ptr<rex::ui::d3d12::D3D12Provider>()>;

  NativeGraphicsSystem();
  // With a provider of the caller's (tests).
  explicit NativeGraphicsSystem(ProviderFactory provider_factory);
  ~NativeGraphicsSystem() override;

  std::uint32_t SetupPresentation(rex::ui::WindowedAppContext* app_context) override;
  std::uint32_t SetupGuestGpu(rex::runtime::FunctionDispatcher* dispatcher,
                              rex::system::KernelState* kernel_state) override;
  bool HasPresenter() const override { return presenter_ != nullptr; }
  rex::ui::GraphicsProvider* GetProvider() const override;
  rex::ui::Presenter* GetPresenter() const override { return presenter_.get(); }
  void SetInterruptCallback(std::uint32_t callback, std::uint32_t user_data) override;
  void InitializeRingBuffer(std::uint32_t address, std::uint32_t size_log2) override;
  void EnableReadPointerWriteBack(std::uint32_t address, std::uint32_t block_size_log2) override;
  void Shutdown() override;

  rex::ui::d3d12::D3D12Provider* provider() const { return provider_.get(); }

  // After the renderer's swap, on the guest thread: counts the swap and presents the
  // placeholder unless the renderer presented this frame.
  void OnSwapDone(std::uint32_t front_buffer);
  // The renderer's present of its front texture (shader view index, size in host pixels: the
  // front buffer's size times its scale), with the frame's submission. The frame counts as
  // presented only when the blit was recorded and the presenter took the picture.
  void PresentFromRenderer(std::uint32_t view_index, std::uint32_t width, std::uint32_t height);
  // Copies the 256 gamma entries; returns the table's version (0: never changed).
  std::uint32_t CopyGammaLut(std::uint32_t* destination);
  std::uint32_t swap_count() const { return swap_count_.load(); }
  std::string RingStatsText();
  const RingCounters& ring_counters() const { return ring_counters_; }

  // The GPU register window at 0x7FC80000 (callback context: the graphics system).
  static std::uint32_t MmioRead(void* ppc_context, void* callback_context, std::uint32_t address);
  static void MmioWrite(void* ppc_context, void* callback_context, std::uint32_t address,
                        std::uint32_t value);
  // Every register write, from the window and from ring packets.
  void WriteRegister(std::uint32_t index, std::uint32_t value);
  // A write of the ring's write pointer (in dwords): walks the packets since the last one.
  void WalkRing(std::uint32_t write_index);
  void WalkPackets(const std::uint8_t* area, std::uint32_t size, std::uint32_t read,
                   std::uint32_t write, std::uint32_t depth);

 private:
  // Creates the provider on first need; false when that fails.
  bool EnsureProvider();
  void PresentFrame(std::uint32_t front_buffer);
  void StopVblankThread();
  int VblankThreadMain();
  void DispatchGuestInterrupt();
  void DumpGuestThreads();
  bool HandleType3Packet(std::uint32_t opcode, std::uint32_t count, const std::uint8_t* area,
                         std::uint32_t size, std::uint32_t payload, std::uint32_t depth);
  // Host address of a guest physical range; null (with a budgeted warning) when it leaves the
  // 512 MiB of physical memory.
  std::uint8_t* PhysicalRange(std::uint32_t address, std::uint64_t size, const char* what);
  void StorePhysical(std::uint32_t address, std::uint32_t value);
  std::uint32_t LoadPhysical(std::uint32_t address);

  ProviderFactory provider_factory_;
  std::unique_ptr<rex::ui::d3d12::D3D12Provider> provider_;
  std::unique_ptr<rex::ui::Presenter> presenter_;
  rex::ui::WindowedAppContext* app_context_ = nullptr;
  rex::memory::Memory* memory_ = nullptr;
  rex::runtime::FunctionDispatcher* dispatcher_ = nullptr;
  rex::system::KernelState* kernel_state_ = nullptr;
  // Callback (high half) and user data (low half), written and read as one pair.
  std::atomic<std::uint64_t> interrupt_callback_{0};
  std::atomic<std::uint32_t> ring_base_{0};
  std::atomic<std::uint32_t> ring_size_log2_{0};
  std::atomic<std::uint32_t> read_pointer_write_back_{0};
  std::atomic<std::uint32_t> ring_kicks_{0};
  std::uint32_t last_write_index_ = 0;
  std::atomic<std::uint32_t> scratch_mask_{0};
  std::atomic<std::uint32_t> scratch_address_{0};
  std::mutex gamma_mutex_;
  GammaLut gamma_lut_;
  std::uint32_t last_logged_gamma_version_ = 0;
  std::uint32_t gamma_logs_left_ = 4;
  RingCounters ring_counters_;
  std::atomic<bool> vblank_running_{false};
  rex::system::object_ref<rex::system::XHostThread> vblank_thread_;
  std::atomic<std::uint32_t> swap_count_{0};
  bool presented_by_renderer_ = false;
  std::unique_ptr<FrameOutput> frame_output_;
  std::mutex frame_output_mutex_;
  // The memory whose register window this object registered.
  rex::memory::Memory* registered_memory_ = nullptr;
};

// The one NativeGraphicsSystem of the process; null when none exists.
NativeGraphicsSystem* ActiveGraphicsSystem();

}  // namespace tw::native
