// The overrides of the game's Direct3D functions. Each is the guest function of the replaced
// function's address, so every call the game makes reaches it; the recompiled body stays
// reachable as __imp__sub_<address>.
#include "native_hooks.h"

#include <atomic>
#include <iterator>
#include <string>

#include "message_budget.h"
#include "native_graphics_system.h"
#include "native_renderer.h"
#include "native_renderer/clear.h"
#include "native_renderer/draw_execution.h"
#include "native_renderer/guest_memory.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/resolve.h"
#include "native_renderer/shaders.h"
#include "native_renderer/texture_objects.h"
#include "process_reset.h"
#include "rex/core_log.h"
#include "rex/ppc/function.h"
#include "rex/ppc/memory.h"
#include "rex/system/xthread.h"
#include "rex/ui/d3d12/d3d12_api.h"
#include "tarnwell_pch.h"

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

MessageBudget xdk_trace_budget{30000};
// Shared by the resolve, clear and shader-creation traces.
MessageBudget shared_trace_budget{40};

// The label XdkTrace gives an override: "sub_" and this build's address of the function.
#define TW_XDK_LABEL(eu, usa) "sub_" TW_STRINGIFY(TW_PICK(eu, usa))

constexpr char kSwapLabel[] = TW_XDK_LABEL(824DA330, 824D9A80);

// The device block's byte whose bit 0x40 asks for the display gamma ramp to be written again,
// the device's gamma ramp, and the front buffer format the gamma ramp dispatcher is given.
constexpr std::uint32_t kGammaRequestOffset = 0x2ABF;
constexpr std::uint8_t kGammaRewrite = 0x40;
constexpr std::uint32_t kGammaRampOffset = 0x3B6C;
constexpr std::uint32_t kFrontBufferFormat = 0x28280106;

// The device whose display gamma ramp the swap last wrote.
std::atomic<std::uint32_t> last_gamma_device{0};
const tarnwell::ProcessStateReset reset_gamma_device([] { last_gamma_device.store(0); });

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

namespace {

// The arguments of a guest call as the game's function received them.
struct Entry {
  std::uint32_t r3, r4, r5, r6, r7;
};
Entry EntryOf(const PPCContext& ctx) {
  return {static_cast<std::uint32_t>(ctx.r3), static_cast<std::uint32_t>(ctx.r4),
          static_cast<std::uint32_t>(ctx.r5), static_cast<std::uint32_t>(ctx.r6),
          static_cast<std::uint32_t>(ctx.r7)};
}
std::uint32_t Result(const PPCContext& ctx) { return static_cast<std::uint32_t>(ctx.r3); }

// The first 12 calls of the three gamma functions together: their registers and, for the table
// writer, entries of the ramp's three tables (256 big-endian u16 each, at r4).
MessageBudget gamma_trace_budget{12};
constexpr std::uint32_t kRampBytes = 3 * 512;

void GammaTrace(const char* label, const PPCContext& ctx, bool dump_table) {
  if (!TakeBudget(gamma_trace_budget)) return;
  std::string table;
  const auto ramp = static_cast<std::uint32_t>(ctx.r4);
  if (dump_table && ramp != 0) {
    if (const std::uint8_t* bytes = GuestRange(ramp, kRampBytes)) {
      const auto entry = [bytes](std::uint32_t offset) {
        return std::uint32_t{bytes[offset]} << 8 | bytes[offset + 1];
      };
      for (std::uint32_t i : {1, 8, 32, 64, 128, 192, 255}) {
        fmt::format_to(std::back_inserter(table), " [{}]={},{},{}", i, entry(2 * i),
                       entry(512 + 2 * i), entry(1024 + 2 * i));
      }
    }
  }
  rex::corelog::Info("Native gamma trace: {} (native {}) lr={:08X} r3={:08X} r4={:08X} r5={:08X}{}",
                     label, Enabled(), static_cast<std::uint32_t>(ctx.lr),
                     static_cast<std::uint32_t>(ctx.r3), ramp, static_cast<std::uint32_t>(ctx.r5),
                     table);
}

void GammaOverride(const char* label, bool dump_table, PPCContext& ctx, std::uint8_t* base,
                   PPCFunc* game) {
  GammaTrace(label, ctx, dump_table);
  game(ctx, base);
}

// The game's function between an enter and an exit trace of the given labels.
void RunTraced(const char* enter, const char* exit, PPCContext& ctx, std::uint8_t* base,
               PPCFunc* game) {
  XdkTrace(enter, ctx.r3, ctx.r4, ctx.r5);
  game(ctx, base);
  XdkTrace(exit, ctx.r3, ctx.r4, ctx.r5);
}

// The two device functions that feed or wait on the console's command buffer: no-ops that
// return 0 with the native renderer.
void SuppressedCallOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  if (!Enabled()) {
    game(ctx, base);
    return;
  }
  ctx.r3 = 0;
}

// Creation functions: the game's function, then the registry learns the created object.
using NotifyCreated = void (*)(const Entry& entry, std::uint32_t created);
void NotifyOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game,
                    NotifyCreated notify) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  const Entry entry = EntryOf(ctx);
  game(ctx, base);
  if (Enabled()) notify(entry, Result(ctx));
}

void CreateTextureOverride(PPCContext& ctx, std::uint8_t* base, PPCFunc* game) {
  RunTraced("TWX_824D04F8 enter", "TWX_824D04F8 exit", ctx, base, game);
  if (Enabled()) OnCreateTexture(Result(ctx));
}

void CreateShaderOverride(const char* label, const char* trace, std::uint32_t kind, PPCContext& ctx,
                          std::uint8_t* base, PPCFunc* game) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  const auto container = static_cast<std::uint32_t>(ctx.r3);
  game(ctx, base);
  if (!Enabled()) return;
  if (TakeBudget(shared_trace_budget)) {
    rex::corelog::Info("Native trace: {} container {:08X} -> {:08X}", trace, container,
                       Result(ctx));
  }
  OnCreateShader(container, Result(ctx), kind);
}

// The object's reference count before the release decides whether its records go.
void ReleaseOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  const auto object = static_cast<std::uint32_t>(ctx.r3);
  std::uint32_t count = 0;
  if (Enabled() && object != 0) count = ReadGuestWord(object + 4).value_or(0);
  game(ctx, base);
  if (Enabled()) OnRelease(object, count);
}

void UnlockOverride(const char* label, const char* enter, const char* exit, PPCContext& ctx,
                    std::uint8_t* base, PPCFunc* game) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  const auto object = static_cast<std::uint32_t>(ctx.r3);
  RunTraced(enter, exit, ctx, base, game);
  if (Enabled()) MarkDirty(object);
}

// Binding functions: the game's function, then the capture stores what was bound.
using Capture = void (*)(const Entry& entry);
void CaptureOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game,
                     Capture capture) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  const Entry entry = EntryOf(ctx);
  game(ctx, base);
  if (Enabled()) capture(entry);
}

}  // namespace

// Resolve override block (render targets and resolves).
namespace {

// Resolve (flags r4, source rectangle r5, destination texture r6, destination point r7, level r8,
// slice r9, clear colour r10, clear z f1): with the native renderer the copy and the clears are
// recorded by the renderer; the game's function does not run.
void ResolveOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  if (!Enabled()) {
    game(ctx, base);
    return;
  }
  const auto r = [&ctx](std::uint64_t value) { return static_cast<std::uint32_t>(value); };
  if (TakeBudget(shared_trace_budget)) {
    rex::corelog::Info(
        "Native trace: Resolve flags {:08X} rect {:08X} dest {:08X} r7 {:08X} r8 {:08X} r9 {:08X} "
        "r10 {:08X}",
        r(ctx.r4), r(ctx.r5), r(ctx.r6), r(ctx.r7), r(ctx.r8), r(ctx.r9), r(ctx.r10));
  }
  OnResolve(r(ctx.r4), r(ctx.r5), r(ctx.r6), r(ctx.r7), r(ctx.r8), r(ctx.r9), r(ctx.r10),
            static_cast<float>(ctx.f1));
  ctx.r3 = 0;
}

}  // namespace
}  // namespace tw::native

// The overrides, by the guest function they replace (European address, USA address).
using namespace tw::native;

TW_HOST_OVERRIDE(824D9B18, 824D9268) {
  GammaOverride("dispatcher(dev, front buffer format, ramp)", false, ctx, base,
                TW_GUEST_BODY(824D9B18, 824D9268));
}
TW_HOST_OVERRIDE(824D6010, 824D5760) {
  GammaOverride("table writer(dev, ramp)", true, ctx, base, TW_GUEST_BODY(824D6010, 824D5760));
}
TW_HOST_OVERRIDE(824D6108, 824D5858) {
  GammaOverride("pwl writer(dev, ramp)", false, ctx, base, TW_GUEST_BODY(824D6108, 824D5858));
}

TW_HOST_OVERRIDE(824D2658, 824D1DA8) {
  NotifyOverride(TW_XDK_LABEL(824D2658, 824D1DA8), ctx, base, TW_GUEST_BODY(824D2658, 824D1DA8),
                 [](const Entry&, std::uint32_t) { OnCreateDevice(); });
}

TW_HOST_OVERRIDE(824D1AF8, 824D1248) {
  SuppressedCallOverride(TW_XDK_LABEL(824D1AF8, 824D1248), ctx, base,
                         TW_GUEST_BODY(824D1AF8, 824D1248));
}
TW_HOST_OVERRIDE(824D2E78, 824D25C8) {
  SuppressedCallOverride(TW_XDK_LABEL(824D2E78, 824D25C8), ctx, base,
                         TW_GUEST_BODY(824D2E78, 824D25C8));
}

TW_HOST_OVERRIDE(824D04F8, 824CFC48) {
  CreateTextureOverride(ctx, base, TW_GUEST_BODY(824D04F8, 824CFC48));
}
TW_HOST_OVERRIDE(824D0618, 824CFD68) {
  NotifyOverride(TW_XDK_LABEL(824D0618, 824CFD68), ctx, base, TW_GUEST_BODY(824D0618, 824CFD68),
                 [](const Entry& e, std::uint32_t surface) {
                   OnCreateSurface(e.r3, e.r4, e.r5, e.r6, e.r7, surface);
                 });
}
TW_HOST_OVERRIDE(824D4B60, 824D42B0) {
  NotifyOverride(TW_XDK_LABEL(824D4B60, 824D42B0), ctx, base, TW_GUEST_BODY(824D4B60, 824D42B0),
                 [](const Entry&, std::uint32_t buffer) { RegisterVertexBuffer(buffer); });
}
TW_HOST_OVERRIDE(824D4C38, 824D4388) {
  NotifyOverride(TW_XDK_LABEL(824D4C38, 824D4388), ctx, base, TW_GUEST_BODY(824D4C38, 824D4388),
                 [](const Entry&, std::uint32_t buffer) { RegisterIndexBuffer(buffer); });
}
TW_HOST_OVERRIDE(824D1A78, 824D11C8) {
  NotifyOverride(TW_XDK_LABEL(824D1A78, 824D11C8), ctx, base, TW_GUEST_BODY(824D1A78, 824D11C8),
                 [](const Entry& e, std::uint32_t declaration) {
                   OnCreateVertexDeclaration(e.r3, declaration);
                 });
}
TW_HOST_OVERRIDE(824D1F08, 824D1658) {
  CreateShaderOverride(TW_XDK_LABEL(824D1F08, 824D1658), "CreateVertexShader", kVertexShader, ctx,
                       base, TW_GUEST_BODY(824D1F08, 824D1658));
}
TW_HOST_OVERRIDE(824D1D20, 824D1470) {
  CreateShaderOverride(TW_XDK_LABEL(824D1D20, 824D1470), "CreatePixelShader", kPixelShader, ctx,
                       base, TW_GUEST_BODY(824D1D20, 824D1470));
}
TW_HOST_OVERRIDE(824D5AA8, 824D51F8) {
  ReleaseOverride(TW_XDK_LABEL(824D5AA8, 824D51F8), ctx, base, TW_GUEST_BODY(824D5AA8, 824D51F8));
}

TW_HOST_OVERRIDE(824D5B78, 824D52C8) {
  UnlockOverride(TW_XDK_LABEL(824D5B78, 824D52C8), "TWX_824D5B78 enter", "TWX_824D5B78 exit", ctx,
                 base, TW_GUEST_BODY(824D5B78, 824D52C8));
}
TW_HOST_OVERRIDE(824D4CE8, 824D4438) {
  UnlockOverride(TW_XDK_LABEL(824D4CE8, 824D4438), "TWX_824D4CE8 enter", "TWX_824D4CE8 exit", ctx,
                 base, TW_GUEST_BODY(824D4CE8, 824D4438));
}
TW_HOST_OVERRIDE(824CE7E0, 824CDF30) {
  UnlockOverride(TW_XDK_LABEL(824CE7E0, 824CDF30), "TWX_824CE7E0 enter", "TWX_824CE7E0 exit", ctx,
                 base, TW_GUEST_BODY(824CE7E0, 824CDF30));
}
TW_HOST_OVERRIDE(824CE7C8, 824CDF18) {
  UnlockOverride(TW_XDK_LABEL(824CE7C8, 824CDF18), "TWX_824CE7C8 enter", "TWX_824CE7C8 exit", ctx,
                 base, TW_GUEST_BODY(824CE7C8, 824CDF18));
}

TW_HOST_OVERRIDE(824CE688, 824CDDD8) {
  CaptureOverride(TW_XDK_LABEL(824CE688, 824CDDD8), ctx, base, TW_GUEST_BODY(824CE688, 824CDDD8),
                  [](const Entry& e) { CaptureRenderTarget(e.r4, e.r5); });
}
TW_HOST_OVERRIDE(824CE3B0, 824CDB00) {
  CaptureOverride(TW_XDK_LABEL(824CE3B0, 824CDB00), ctx, base, TW_GUEST_BODY(824CE3B0, 824CDB00),
                  [](const Entry& e) { CaptureDepthSurface(e.r4); });
}
TW_HOST_OVERRIDE(824CDF30, 824CD680) {
  CaptureOverride(TW_XDK_LABEL(824CDF30, 824CD680), ctx, base, TW_GUEST_BODY(824CDF30, 824CD680),
                  [](const Entry& e) { CaptureViewport(e.r4); });
}
TW_HOST_OVERRIDE(824D0878, 824CFFC8) {
  CaptureOverride(TW_XDK_LABEL(824D0878, 824CFFC8), ctx, base, TW_GUEST_BODY(824D0878, 824CFFC8),
                  [](const Entry& e) { CaptureTexture(e.r4, e.r5); });
}
TW_HOST_OVERRIDE(824CD6E0, 824CCE30) {
  CaptureOverride(TW_XDK_LABEL(824CD6E0, 824CCE30), ctx, base, TW_GUEST_BODY(824CD6E0, 824CCE30),
                  [](const Entry& e) { CaptureStreamSource(e.r4, e.r5, e.r6, e.r7); });
}
TW_HOST_OVERRIDE(824CD888, 824CCFD8) {
  CaptureOverride(TW_XDK_LABEL(824CD888, 824CCFD8), ctx, base, TW_GUEST_BODY(824CD888, 824CCFD8),
                  [](const Entry& e) { CaptureIndices(e.r4); });
}
TW_HOST_OVERRIDE(824D1970, 824D10C0) {
  CaptureOverride(TW_XDK_LABEL(824D1970, 824D10C0), ctx, base, TW_GUEST_BODY(824D1970, 824D10C0),
                  [](const Entry& e) { CaptureVertexDeclaration(e.r4); });
}
TW_HOST_OVERRIDE(824D17A0, 824D0EF0) {
  CaptureOverride(TW_XDK_LABEL(824D17A0, 824D0EF0), ctx, base, TW_GUEST_BODY(824D17A0, 824D0EF0),
                  [](const Entry& e) { CaptureVertexShader(e.r4); });
}
TW_HOST_OVERRIDE(824D15E0, 824D0D30) {
  CaptureOverride(TW_XDK_LABEL(824D15E0, 824D0D30), ctx, base, TW_GUEST_BODY(824D15E0, 824D0D30),
                  [](const Entry& e) { CapturePixelShader(e.r4); });
}

TW_HOST_OVERRIDE(824D07E8, 824CFF38) {
  RunTraced("TWX_824D07E8 enter", "TWX_824D07E8 exit", ctx, base,
            TW_GUEST_BODY(824D07E8, 824CFF38));
}
TW_HOST_OVERRIDE(824D0358, 824CFAB0) {
  RunTraced("TWX_824D0358 enter", "TWX_824D0358 exit", ctx, base,
            TW_GUEST_BODY(824D0358, 824CFAB0));
}
TW_HOST_OVERRIDE(824CFA28, 824CF178) {
  RunTraced("TWX_824CFA28 enter", "TWX_824CFA28 exit", ctx, base,
            TW_GUEST_BODY(824CFA28, 824CF178));
}
TW_HOST_OVERRIDE(824D5760, 824D4EB0) {
  RunTraced("TWX_824D5760 enter", "TWX_824D5760 exit", ctx, base,
            TW_GUEST_BODY(824D5760, 824D4EB0));
}
TW_HOST_OVERRIDE(824D01B8, 824CF908) {
  RunTraced("TWX_824D01B8 enter", "TWX_824D01B8 exit", ctx, base,
            TW_GUEST_BODY(824D01B8, 824CF908));
}

void TWEnableGpuValidation() {
  if (!gpu_validation.load()) return;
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

TW_HOST_OVERRIDE(824DA330, 824D9A80) {
  SwapOverride(ctx, base, TW_GUEST_BODY(824DA330, 824D9A80), TW_GUEST_BODY(824D9B18, 824D9268));
}

// Resolve override block.
TW_HOST_OVERRIDE(824E5DB8, 824E5508) {
  ResolveOverride(TW_XDK_LABEL(824E5DB8, 824E5508), ctx, base, TW_GUEST_BODY(824E5DB8, 824E5508));
}

// The draw and ClearF overrides: with the native renderer the game's functions do not run; the
// renderer records the draw or the clears instead.
namespace tw::native {
namespace {

// A draw returns to the game with r3 as it was on entry.
using RecordDrawCall = void (*)(const PPCContext& ctx);
void DrawOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game,
                  RecordDrawCall record) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  if (!Enabled()) {
    game(ctx, base);
    return;
  }
  record(ctx);
}

// ClearF (flags r4, colour r6, z f1, stencil r8; r5 and r7 only traced) returns 0.
void ClearFOverride(const char* label, PPCContext& ctx, std::uint8_t* base, PPCFunc* game) {
  XdkTrace(label, ctx.r3, ctx.r4, ctx.r5);
  if (!Enabled()) {
    game(ctx, base);
    return;
  }
  const auto flags = static_cast<std::uint32_t>(ctx.r4);
  const auto color = static_cast<std::uint32_t>(ctx.r6);
  const auto stencil = static_cast<std::uint32_t>(ctx.r8);
  if (TakeBudget(shared_trace_budget)) {
    rex::corelog::Info(
        "Native trace: ClearF count {} rects {:08X} flags {:08X} color {:08X} z {} stencil {}",
        flags, static_cast<std::uint32_t>(ctx.r5), color, static_cast<std::uint32_t>(ctx.r7),
        ctx.f1, stencil);
  }
  OnClear(flags, color, static_cast<float>(ctx.f1), stencil);
  ctx.r3 = 0;
}

}  // namespace
}  // namespace tw::native

TW_HOST_OVERRIDE(825CD7E8, 825CDDD0) {
  DrawOverride(TW_XDK_LABEL(825CD7E8, 825CDDD0), ctx, base, TW_GUEST_BODY(825CD7E8, 825CDDD0),
               [](const PPCContext& c) {
                 OnDrawVertices(static_cast<std::uint32_t>(c.r4), static_cast<std::uint32_t>(c.r5),
                                static_cast<std::uint32_t>(c.r6));
               });
}
TW_HOST_OVERRIDE(825CDBD8, 825CE1C0) {
  DrawOverride(TW_XDK_LABEL(825CDBD8, 825CE1C0), ctx, base, TW_GUEST_BODY(825CDBD8, 825CE1C0),
               [](const PPCContext& c) {
                 OnDrawIndexedVertices(
                     static_cast<std::uint32_t>(c.r4), static_cast<std::int32_t>(c.r5),
                     static_cast<std::uint32_t>(c.r6), static_cast<std::uint32_t>(c.r7));
               });
}
TW_HOST_OVERRIDE(825CD7A0, 825CDD88) {
  DrawOverride(TW_XDK_LABEL(825CD7A0, 825CDD88), ctx, base, TW_GUEST_BODY(825CD7A0, 825CDD88),
               [](const PPCContext& c) {
                 OnDrawVerticesUP(
                     static_cast<std::uint32_t>(c.r4), static_cast<std::uint32_t>(c.r5),
                     static_cast<std::uint32_t>(c.r6), static_cast<std::uint32_t>(c.r7));
               });
}
TW_HOST_OVERRIDE(824E7E70, 824E75C0) {
  ClearFOverride(TW_XDK_LABEL(824E7E70, 824E75C0), ctx, base, TW_GUEST_BODY(824E7E70, 824E75C0));
}
