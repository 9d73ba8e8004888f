// The overrides of the game's Direct3D functions. Each is the guest function of the replaced
// function's address, so every call the game makes reaches it; the recompiled body stays
// reachable as __imp__sub_<address>.
#include "native_hooks.h"

#include <atomic>
#include <string>

#include "message_budget.h"
#include "native_graphics_system.h"
#include "native_renderer.h"
#include "native_renderer/renderer_settings.h"
#include "rex/core_log.h"
#include "rex/ppc/function.h"
#include "rex/ppc/memory.h"
#include "rex/system/xthread.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {
namespace {

std::atomic<bool> trace{false};
std::atomic<bool> gpu_validation{false};
std::atomic<std::int32_t> stats_frames{600};

rex::cvar::FlagRegistrar trace_registrar(MakeBoolSettingEntry(
    "tw_native_trace",
    "Native renderer diagnostics: log enter/exit of the observed XDK entries with the calling "
    "thread (first 4000 lines)",
    trace));
rex::cvar::FlagRegistrar gpu_validation_registrar(MakeBoolSettingEntry(
    "tw_d3d12_gpu_validation",
    "Diagnostics: D3D12 GPU-based validation (very slow; needs d3d12_debug = true for its "
    "messages in the log and the Windows optional feature Graphics Tools)",
    gpu_validation));
rex::cvar::FlagRegistrar stats_frames_registrar(MakeInt32SettingEntry(
    "tw_native_stats_frames",
    "Native renderer: print the frame statistics line every N frames (0 = never)", stats_frames));

std::atomic<std::uint32_t> xdk_trace_budget{30000};

#ifdef TW_BUILD_USA
constexpr char kSwapLabel[] = "sub_824D9A80";
#else
constexpr char kSwapLabel[] = "sub_824DA330";
#endif

// The device block's byte whose bit 0x40 asks for the display gamma ramp to be written again,
// the device's gamma ramp, and the front buffer format the gamma ramp dispatcher is given.
constexpr std::uint32_t kGammaRequestOffset = 0x2ABF;
constexpr std::uint8_t kGammaRewrite = 0x40;
constexpr std::uint32_t kGammaRampOffset = 0x3B6C;
constexpr std::uint32_t kFrontBufferFormat = 0x28280106;

// The device whose display gamma ramp the swap last wrote.
std::atomic<std::uint32_t> last_gamma_device{0};

bool CoreAdmitsInfo() {
  spdlog::logger* logger = rex::GetLoggerRaw(rex::corelog::Category());
  return logger && logger->should_log(spdlog::level::info);
}

void LogFrameLine(std::uint32_t frame, const FrameCounters& c, NativeGraphicsSystem& system) {
  const std::string ring = system.RingStatsText();
  const std::string stats = FrameStatsLine();
  rex::corelog::Info(
      "Native renderer: frame #{}: {} draws ({} skipped), {} resolves ({} partial), {} clears, {} "
      "edram transfers, {} resolve aliases, uploads vb {} ib {} tex {} ({:.2f} MB, const banks {} "
      "up / {} reused) (watch hits {} changed {} vtf rehash {}), PSOs created {} (alive {}); {}; "
      "{}",
      frame, c.draws, c.skipped_draws, c.resolves, c.partial_resolves, c.clears, c.edram_transfers,
      c.resolve_aliases, c.vertex_buffer_uploads, c.index_buffer_uploads, c.texture_uploads,
      static_cast<double>(c.bytes_uploaded) / 1048576.0, c.constant_banks_uploaded,
      c.constant_banks_reused, c.watch_hits, c.watched_changes, c.vertex_fetch_rehashes,
      c.pipelines_created, c.pipelines_alive, stats, ring);
}

// The game's Swap has the device's gamma ramp written to the display when the device asks for it;
// the native swap does the same, and also for the first swap of each device, by running the
// recompiled gamma ramp dispatcher, whose register writes reach the graphics system's gamma table.
void WriteDisplayGammaRamp(PPCContext& ctx, std::uint8_t* base, PPCFunc* gamma_ramp_dispatcher) {
  const auto device = static_cast<std::uint32_t>(ctx.r3);
  if (!GammaRampSetting().load() || device == 0) return;
  const std::uint8_t request = rex::ppc::LoadBE8(base, device + kGammaRequestOffset);
  const bool rerequest = (request & kGammaRewrite) != 0;
  if (!rerequest && device == last_gamma_device.load()) return;
  last_gamma_device.store(device);
  rex::ppc::StoreBE8(base, device + kGammaRequestOffset,
                     static_cast<std::uint8_t>(request & ~kGammaRewrite));
  const std::uint64_t r3 = ctx.r3, r4 = ctx.r4, r5 = ctx.r5, lr = ctx.lr;
  ctx.r4 = kFrontBufferFormat;
  ctx.r5 = static_cast<std::uint32_t>(device + kGammaRampOffset);
  gamma_ramp_dispatcher(ctx, base);
  ctx.r3 = r3;
  ctx.r4 = r4;
  ctx.r5 = r5;
  ctx.lr = lr;
  rex::corelog::Info("Native renderer: display gamma ramp written from the device ramp ({})",
                     rerequest ? "XDK re-request" : "first swap of this device");
}

}  // namespace

void XdkTrace(const char* label, std::uint64_t r3, std::uint64_t r4, std::uint64_t r5) {
  if (!trace.load()) return;
  rex::system::XThread* thread = rex::system::XThread::GetCurrentThread();
  if (!thread || thread->name().rfind("XThread", 0) != 0) return;
  if (!TakeBudget(xdk_trace_budget)) return;
  rex::corelog::Info("Native xdk: {} r3={:08X} r4={:08X} r5={:08X}", label,
                     static_cast<std::uint32_t>(r3), static_cast<std::uint32_t>(r4),
                     static_cast<std::uint32_t>(r5));
}

// Swap (device r3, front buffer r4): with the native renderer the frame ends in the renderer and
// the graphics system presents it; the game's Swap does not run.
void SwapOverride(PPCContext& ctx, std::uint8_t* base, PPCFunc* game_swap,
                  PPCFunc* gamma_ramp_dispatcher) {
  XdkTrace(kSwapLabel, ctx.r3, ctx.r4, ctx.r5);
  if (!Enabled()) {
    game_swap(ctx, base);
    return;
  }
  WriteDisplayGammaRamp(ctx, base, gamma_ramp_dispatcher);
  const auto front_buffer = static_cast<std::uint32_t>(ctx.r4);
  NativeGraphicsSystem* system = ActiveGraphicsSystem();
  const FrameCounters counters = OnSwap(front_buffer);
  if (!system) {
    ctx.r3 = 0;
    return;
  }
  const std::uint32_t n = system->swap_count();
  const std::int32_t period = stats_frames.load();
  if ((n == 0 || (period > 0 && (n + 1) % static_cast<std::uint32_t>(period) == 0)) &&
      CoreAdmitsInfo()) {
    LogFrameLine(n + 1, counters, *system);
  }
  system->OnSwapDone(front_buffer);
  ctx.r3 = 0;
}

}  // namespace tw::native

void TWEnableGpuValidation() {
  if (!tw::native::gpu_validation.load()) return;
  using GetDebugInterface = HRESULT(WINAPI*)(REFIID, void**);
  HMODULE library = LoadLibraryW(L"d3d12.dll");
  auto get_debug_interface = reinterpret_cast<GetDebugInterface>(
      library ? GetProcAddress(library, "D3D12GetDebugInterface") : nullptr);
  ID3D12Debug1* debug = nullptr;
  if (get_debug_interface &&
      SUCCEEDED(get_debug_interface(IID_ID3D12Debug1, reinterpret_cast<void**>(&debug))) && debug) {
    debug->EnableDebugLayer();
    debug->SetEnableGPUBasedValidation(TRUE);
    rex::corelog::Info(
        "D3D12 GPU-based validation enabled (tw_d3d12_gpu_validation; messages need "
        "d3d12_debug = true)");
  } else {
    rex::corelog::Warning(
        "tw_d3d12_gpu_validation: no D3D12 debug layer (install the Windows optional feature "
        "Graphics Tools)");
  }
  if (debug) debug->Release();
}

#ifdef TW_BUILD_USA
PPC_EXTERN_FUNC(__imp__sub_824D9A80);
PPC_EXTERN_FUNC(__imp__sub_824D9268);
PPC_FUNC(sub_824D9A80) {
  tw::native::SwapOverride(ctx, base, __imp__sub_824D9A80, __imp__sub_824D9268);
}
#else
PPC_EXTERN_FUNC(__imp__sub_824DA330);
PPC_EXTERN_FUNC(__imp__sub_824D9B18);
PPC_FUNC(sub_824DA330) {
  tw::native::SwapOverride(ctx, base, __imp__sub_824DA330, __imp__sub_824D9B18);
}
#endif
