// GPU-loss diagnostics: Device Removed Extended Data switched on before the device exists, and
// the one report of a loss.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "../native_renderer.h"
#include "renderer_settings.h"
#include "rex/core_log.h"
#include "rex/filesystem.h"
#include "rex/logging.h"
#include "rex/path_text.h"
#include "rex/ui/d3d12/d3d12_api.h"
#include "rex/ui/simple_message_box.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> loss_reported{false};

constexpr char kIssueTracker[] = "the project's issue tracker";
// The game program's exit code after a GPU loss.
constexpr int kGpuLostExitCode = 3;

// The newest tarnwell*.log in the log folder beside the executable; the folder when none.
std::string NewestLogName() {
  const fs::path folder = rex::filesystem::GetExecutableFolder() / "logs";
  fs::path best;
  fs::file_time_type best_time{};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = rex::PathToUtf8(it->path().filename());
    if (name.rfind("tarnwell", 0) != 0 || it->path().extension() != ".log") continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    const fs::file_time_type time = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    if (best.empty() || time > best_time) {
      best = it->path();
      best_time = time;
    }
  }
  return rex::PathToUtf8(best.empty() ? folder : best);
}

[[noreturn]] void ShowGpuLostMessage() {
  const std::string text =
      "The graphics card stopped responding while the native renderer was drawing (GPU "
      "lost).\n\nThe game has to close. Please report it at " +
      std::string(kIssueTracker) +
      " and attach this log (it records what the graphics card was doing):\n\n" + NewestLogName() +
      "\n\nUntil it is fixed you can play with the emulated renderer: launcher -> Settings -> "
      "Native -> turn off \"Native Renderer (test)\".";
  rex::ShowSimpleMessageBox(rex::SimpleMessageBoxType::kError, text);
  rex::FlushLogging();
  std::_Exit(kGpuLostExitCode);
}

void ReportGpuLost() {
  rex::FlushLogging();
  std::thread(ShowGpuLostMessage).detach();
}

}  // namespace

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

void LogDeviceRemoval() {
  if (loss_reported.exchange(true)) return;
  // The renderer's Direct3D 12 context, which owns its device, does not exist yet.
  rex::corelog::Error("Native renderer: GPU lost before the renderer had a device");
  ReportGpuLost();
}

}  // namespace tw::native
