// GPU-loss diagnostics: Device Removed Extended Data switched on before the device exists, the
// one report of a loss (its reason, the breadcrumbs and page fault that DRED kept), and the
// message that names the log and ends the game.
#include "gpu_diagnostics.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "../native_renderer.h"
#include "process_reset.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "rex/core_log.h"
#include "rex/logging.h"
#include "rex/path_text.h"
#include "rex/ui/simple_message_box.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> device_lost{false};
std::atomic<bool> loss_reported{false};
// Tests hold the GPU-lost message to see what the game does while a player reads it.
std::mutex message_hold_mutex;
std::condition_variable message_hold_released;
bool message_held = false;
const tarnwell::ProcessStateReset reset_loss_report([] {
  device_lost.store(false);
  loss_reported.store(false);
  std::lock_guard lock(message_hold_mutex);
  message_held = false;
});

constexpr char kIssueTracker[] = "https://github.com/Brassmoth/TWRecomp/issues";
constexpr char kGpuLostCaption[] = "Tarnwell Recompilation - GPU lost";
// The game program's exit code after a GPU loss.
constexpr int kGpuLostExitCode = 3;
// Log files are the project's word, anything, then ".log".
constexpr std::string_view kLogPrefix = "tarnwell";

// At most this many unfinished command lists are printed; the walk ends at the next one.
constexpr std::uint32_t kMaxListedCommandLists = 16;
// Operations printed before the first unfinished one, and from it on.
constexpr std::uint64_t kOpsBefore = 6;
constexpr std::uint64_t kOpsFrom = 4;
// Markers printed before the running one.
constexpr std::int64_t kMarkersBefore = 3;
// Allocations printed of each list near a page fault.
constexpr int kMaxListedAllocations = 8;

const char* RemovedReasonName(HRESULT reason) {
  switch (static_cast<std::uint32_t>(reason)) {
    case 0:
      return "S_OK (device still alive)";
    case 0x887A0001:
      return "INVALID_CALL";
    case 0x887A0005:
      return "DEVICE_REMOVED (page fault or driver)";
    case 0x887A0006:
      return "DEVICE_HUNG (a GPU operation ran too long: TDR)";
    case 0x887A0007:
      return "DEVICE_RESET (bad command)";
    case 0x887A0020:
      return "DRIVER_INTERNAL_ERROR";
    default:
      return "other";
  }
}

// The names of auto-breadcrumb operations 0 to 20; later ones print as "op".
constexpr const char* kBreadcrumbOpNames[] = {
    "SetMarker",
    "BeginEvent",
    "EndEvent",
    "DrawInstanced",
    "DrawIndexedInstanced",
    "ExecuteIndirect",
    "Dispatch",
    "CopyBufferRegion",
    "CopyTextureRegion",
    "CopyResource",
    "CopyTiles",
    "ResolveSubresource",
    "ClearRenderTargetView",
    "ClearUnorderedAccessView",
    "ClearDepthStencilView",
    "ResourceBarrier",
    "ExecuteBundle",
    "Present",
    "ResolveQueryData",
    "BeginSubmission",
    "EndSubmission",
};

const char* BreadcrumbOpName(D3D12_AUTO_BREADCRUMB_OP op) {
  const auto index = static_cast<std::uint32_t>(op);
  return index < std::size(kBreadcrumbOpNames) ? kBreadcrumbOpNames[index] : "op";
}

// A DRED name: the narrow one when there is one, else the wide one with every character from
// 128 up as '?'.
std::string NarrowedName(const char* narrow, const wchar_t* wide) {
  if (narrow) return narrow;
  std::string text;
  if (!wide) return text;
  for (; *wide; ++wide) {
    const auto c = static_cast<std::uint32_t>(*wide);
    text += c < 128 ? static_cast<char>(c) : '?';
  }
  return text;
}

// The operations around the first one that did not complete.
void LogOperations(const D3D12_AUTO_BREADCRUMB_NODE1& node, std::uint32_t completed) {
  const std::uint64_t first = completed < kOpsBefore ? 0 : completed - kOpsBefore;
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{completed} + kOpsFrom, node.BreadcrumbCount);
  for (std::uint64_t i = first; i < end; ++i) {
    rex::corelog::Error("Native renderer: DRED   [{}] {}{}", i,
                        BreadcrumbOpName(node.pCommandHistory[i]),
                        i == completed ? "   <-- first op not completed" : "");
  }
}

// The markers before the running one (the last whose operation had been reached), and the one
// after it.
void LogMarkers(const D3D12_AUTO_BREADCRUMB_NODE1& node, std::uint32_t completed) {
  const std::int64_t count = node.pBreadcrumbContexts ? node.BreadcrumbContextsCount : 0;
  std::int64_t running = -1;
  for (std::int64_t i = 0; i < count; ++i) {
    if (node.pBreadcrumbContexts[i].BreadcrumbIndex <= completed) running = i;
  }
  for (std::int64_t i = std::max<std::int64_t>(running - kMarkersBefore, 0);
       i <= running + 1 && i < count; ++i) {
    const D3D12_DRED_BREADCRUMB_CONTEXT& context = node.pBreadcrumbContexts[i];
    rex::corelog::Error("Native renderer: DRED   marker at op {}: {}{}", context.BreadcrumbIndex,
                        NarrowedName(nullptr, context.pContextString),
                        i == running ? "   <-- running" : "");
  }
}

void LogBreadcrumbs(const D3D12_AUTO_BREADCRUMB_NODE1* head) {
  std::uint32_t unfinished = 0;
  for (const D3D12_AUTO_BREADCRUMB_NODE1* node = head; node; node = node->pNext) {
    const std::uint32_t completed = node->pLastBreadcrumbValue ? *node->pLastBreadcrumbValue : 0;
    if (!node->pCommandHistory || completed >= node->BreadcrumbCount) continue;
    if (++unfinished > kMaxListedCommandLists) break;
    rex::corelog::Error("Native renderer: DRED list '{}' on queue '{}': {} of {} ops completed",
                        NarrowedName(node->pCommandListDebugNameA, node->pCommandListDebugNameW),
                        NarrowedName(node->pCommandQueueDebugNameA, node->pCommandQueueDebugNameW),
                        completed, node->BreadcrumbCount);
    LogOperations(*node, completed);
    LogMarkers(*node, completed);
  }
  if (!unfinished) {
    rex::corelog::Error("Native renderer: DRED: no unfinished command list recorded");
  }
}

void LogAllocations(const D3D12_DRED_ALLOCATION_NODE1* node, const char* what) {
  for (int i = 0; node && i < kMaxListedAllocations; node = node->pNext, ++i) {
    rex::corelog::Error("Native renderer: DRED   {} allocation near it: '{}' type {}", what,
                        NarrowedName(node->ObjectNameA, node->ObjectNameW),
                        static_cast<std::uint32_t>(node->AllocationType));
  }
}

// The log the message names: the newest log file beside the executable, else the log folder,
// else just "logs".
std::string LogNameForMessage() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return "logs";
  const fs::path folder = executable.parent_path() / "logs";
  return rex::PathToUtf8(NewestLogFile(folder).value_or(folder));
}

std::string GpuLostMessageText(const std::string& log_name) {
  return "The graphics card stopped responding while the native renderer was drawing (GPU "
         "lost).\n\nThe game has to close. Please report it at " +
         std::string(kIssueTracker) +
         " and attach this log (it records what the graphics card was doing):\n\n" + log_name +
         "\n\nUntil it is fixed you can play with the emulated renderer: launcher -> Settings -> "
         "Native -> turn off \"Native Renderer (test)\".";
}

[[noreturn]] void EndGame() {
  rex::FlushLogging();
  std::_Exit(kGpuLostExitCode);
}

[[noreturn]] void ShowGpuLostMessage() {
  {
    std::unique_lock lock(message_hold_mutex);
    message_hold_released.wait_for(lock, rex::ui::d3d12::kFenceWaitLimit,
                                   [] { return !message_held; });
  }
  rex::ShowSimpleMessageBox(rex::SimpleMessageBoxType::kError,
                            GpuLostMessageText(LogNameForMessage()), kGpuLostCaption);
  EndGame();
}

void ReportGpuLost() {
  rex::FlushLogging();
  try {
    std::thread(ShowGpuLostMessage).detach();
  } catch (const std::system_error& error) {
    // The message must still be shown and the game ended: this thread does it instead.
    rex::corelog::Error("Native renderer: no thread for the GPU-lost message ({}); showing it here",
                        error.what());
    ShowGpuLostMessage();
  }
}

}  // namespace

void LogDredData(ID3D12DeviceRemovedExtendedData1& dred) {
  D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 breadcrumbs = {};
  if (SUCCEEDED(dred.GetAutoBreadcrumbsOutput1(&breadcrumbs))) {
    LogBreadcrumbs(breadcrumbs.pHeadAutoBreadcrumbNode);
  }
  D3D12_DRED_PAGE_FAULT_OUTPUT1 page_fault = {};
  if (FAILED(dred.GetPageFaultAllocationOutput1(&page_fault)) || !page_fault.PageFaultVA) {
    rex::corelog::Error("Native renderer: DRED: no page fault recorded");
    return;
  }
  rex::corelog::Error("Native renderer: DRED page fault at GPU VA 0x{:016X}",
                      page_fault.PageFaultVA);
  LogAllocations(page_fault.pHeadExistingAllocationNode, "live");
  LogAllocations(page_fault.pHeadRecentFreedAllocationNode, "recently FREED");
}

std::optional<fs::path> NewestLogFile(const fs::path& folder) {
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (!rex::PathToUtf8(path.filename()).starts_with(kLogPrefix) || path.extension() != ".log") {
      continue;
    }
    // A folder or device named like a log is not one.
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    const fs::file_time_type time = it->last_write_time(entry_error);
    if (entry_error) continue;
    if (!best || time > best_time) {
      best = path;
      best_time = time;
    }
  }
  return best;
}

void RemoveDeviceAtTestFrame(ID3D12Device* device, std::uint32_t frame) {
  const std::int32_t test_frame = TestGpuLossFrameSetting().load();
  if (!device || test_frame <= 0 || static_cast<std::uint32_t>(test_frame) != frame) return;
  ID3D12Device5* device5 = nullptr;
  if (FAILED(device->QueryInterface(IID_ID3D12Device5, reinterpret_cast<void**>(&device5))) ||
      !device5) {
    return;
  }
  rex::corelog::Warning("Native renderer: test: removing the D3D12 device at frame {}", frame);
  device5->RemoveDevice();
  device5->Release();
}

void PrepareGpuDiagnostics() {
  if (!GpuMarkersSetting().load()) return;
  using GetDebugInterface = HRESULT(WINAPI*)(REFIID, void**);
  HMODULE library = LoadLibraryW(L"d3d12.dll");
  auto get_debug_interface = reinterpret_cast<GetDebugInterface>(
      library ? GetProcAddress(library, "D3D12GetDebugInterface") : nullptr);
  ID3D12DeviceRemovedExtendedDataSettings1* settings = nullptr;
  if (!get_debug_interface ||
      FAILED(get_debug_interface(IID_ID3D12DeviceRemovedExtendedDataSettings1,
                                 reinterpret_cast<void**>(&settings))) ||
      !settings) {
    rex::corelog::Warning(
        "Native renderer: GPU markers requested but DRED breadcrumb contexts are unavailable");
    return;
  }
  settings->SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
  settings->SetPageFaultEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
  settings->SetBreadcrumbContextEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
  rex::corelog::Info(
      "Native renderer: GPU markers on (tw_native_gpu_markers): DRED breadcrumb contexts forced "
      "on");
  settings->Release();
}

bool DeviceLost() { return device_lost.load(); }

void EndGameAfterGpuLoss(bool work_unfinished) {
  if (work_unfinished) {
    rex::corelog::Error(
        "Native renderer: the GPU may still run work whose signal failed; nothing it uses is "
        "released, and the game ends");
  } else {
    rex::corelog::Error("Native renderer: the game ends after the GPU loss");
  }
  EndGame();
}

void HoldGpuLostMessageForTesting(bool held) {
  {
    std::lock_guard lock(message_hold_mutex);
    message_held = held;
  }
  message_hold_released.notify_all();
}

void LogDeviceRemoval() {
  device_lost.store(true);
  if (loss_reported.exchange(true)) return;
  // The context's device, read without a lock: null until the context exists.
  ID3D12Device* device = Context().device.Get();
  if (!device) {
    rex::corelog::Error("Native renderer: GPU lost before the renderer had a device");
    ReportGpuLost();
    return;
  }
  const HRESULT reason = device->GetDeviceRemovedReason();
  rex::corelog::Error(
      "Native renderer: GPU loss reason 0x{:08X} {} (frame {}, draws this frame {})",
      static_cast<std::uint32_t>(reason), RemovedReasonName(reason), RendererFrameNumber().load(),
      DrawsThisFrame().load());
  ID3D12DeviceRemovedExtendedData1* dred = nullptr;
  if (FAILED(device->QueryInterface(IID_ID3D12DeviceRemovedExtendedData1,
                                    reinterpret_cast<void**>(&dred))) ||
      !dred) {
    rex::corelog::Error("Native renderer: no DRED data");
    ReportGpuLost();
    return;
  }
  LogDredData(*dred);
  ReportGpuLost();
  dred->Release();
}

}  // namespace tw::native
