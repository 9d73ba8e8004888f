// Launch of the guest main thread, its watcher, and the two ways the process
// ends: the game's main thread returns, or the window closes.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "rex/core_log.h"
#include "rex/cvar.h"
#include "rex/graphics/pso_compile_indicator.h"
#include "rex/log_capture_sink.h"
#include "rex/logging.h"
#include "rex/rex_app.h"
#include "rex/runtime.h"
#include "rex/system/graphics_system.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xobject.h"
#include "rex/system/xthread.h"
#include "rex/ui/achievement_toast_dialog.h"
#include "rex/ui/achievements_overlay_dialog.h"
#include "rex/ui/console_dialog.h"
#include "rex/ui/debug_overlay_dialog.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/immediate_drawer.h"
#include "rex/ui/keybinds.h"
#include "rex/ui/pso_compile_indicator_dialog.h"
#include "rex/ui/settings_dialog.h"
#include "rex/ui/shader_compile_dialog.h"
#include "rex/ui/simple_message_box.h"
#include "rex/ui/window.h"
#include "rex/ui/windowed_app_context.h"

namespace rex {
namespace {

using MainThreadRef = system::object_ref<system::XThread>;

// Logged and shown: the player of a program without a console sees the box.
constexpr char kLaunchFailed[] = "Failed to launch module";

}  // namespace

// Gives null while the runtime, its kernel state or one of the two drawers is missing.
// ToggleOverlay stores that null as a closed overlay, so the key press shows nothing and the next
// press tries again.
std::unique_ptr<ui::ImGuiDialog> ReXApp::CreateAchievementsOverlay() {
  if (!runtime_ || runtime_->kernel_state() == nullptr || !imgui_drawer_ || !immediate_drawer_) {
    return nullptr;
  }
  return std::make_unique<ui::AchievementsOverlayDialog>(
      imgui_drawer_.get(), immediate_drawer_.get(), runtime_.get(),
      runtime_->kernel_state()->achievement_manager());
}

// Needs no kernel state, unlike the overlay above. A null result leaves RunModuleLaunch without a
// notification callback, but the launch goes on.
std::unique_ptr<ui::AchievementToastDialog> ReXApp::CreateAchievementToast() {
  if (!imgui_drawer_ || !immediate_drawer_ || !runtime_) {
    return nullptr;
  }
  return std::make_unique<ui::AchievementToastDialog>(imgui_drawer_.get(), immediate_drawer_.get(),
                                                      runtime_.get());
}

// Returns once the launch is queued; a failure shows up later, in RunModuleLaunch on the UI
// thread.
void ReXApp::LaunchModule() {
  app_context().CallInUIThreadDeferred([this] { RunModuleLaunch(); });
}

// Ends in one of three ways: a failed preparation quits with code 1, a launch without shader work
// or without a drawer goes straight on to FinishModuleLaunch, and otherwise the dialog's done
// action calls it. The runtime is used without a check, so it must exist by now.
void ReXApp::RunModuleLaunch() {
  if (!achievement_toast_) {
    achievement_toast_ = CreateAchievementToast();
  }
  system::KernelState* kernel_state = runtime_->kernel_state();
  // An id of 0 means not registered, which keeps a second launch from adding the callback twice.
  if (achievement_toast_ && achievement_callback_id_ == 0 && kernel_state != nullptr) {
    // The achievement manager gets a weak reference, so its callback does not keep the toast
    // alive; an event that comes after OnDestroy has released the toast is dropped.
    std::weak_ptr<ui::AchievementToastDialog> weak_toast = achievement_toast_;
    achievement_callback_id_ = kernel_state->achievement_manager()->RegisterNotificationCallback(
        [weak_toast](const system::AchievementEvent& event) {
          if (std::shared_ptr<ui::AchievementToastDialog> toast = weak_toast.lock()) {
            toast->Show(event);
          }
        });
  }

  OnPreLaunch();

  MainThreadRef main_thread = runtime_->PrepareModuleLaunch();
  if (!main_thread) {
    corelog::Error("{}", kLaunchFailed);
    ShowSimpleMessageBox(SimpleMessageBoxType::kError, kLaunchFailed);
    // Nothing of the game ran: the process ends as a failed start.
    app_context().QuitFromUIThread(1);
    return;
  }

  const std::uint32_t title_id = kernel_state != nullptr ? kernel_state->title_id() : 0;
  system::IGraphicsSystem* graphics = runtime_->graphics_system();
  const std::filesystem::path cache_root = runtime_->cache_root();
  // Shader storage needs all three; without one of them the game starts with no preparation.
  if (graphics == nullptr || title_id == 0 || cache_root.empty()) {
    FinishModuleLaunch(std::move(main_thread));
    return;
  }

  corelog::Info("Initializing shader storage for title {:08X}...", title_id);
  // With no drawer there is no dialog to show, so the storage is initialised right here and the UI
  // thread waits for it.
  if (!imgui_drawer_) {
    graphics->InitializeShaderStorage(cache_root, title_id, true);
    FinishModuleLaunch(std::move(main_thread));
    return;
  }

  auto& indicator = graphics::d3d12::PsoCompileIndicatorStateRef();
  // Reset before the worker starts: a later reset could wipe out its done flag.
  indicator.pending = 0;
  indicator.completed = 0;
  indicator.failed = 0;
  indicator.done = false;
  // The shared holder lets the const lambda below move the reference out, and copies of the lambda
  // share the one reference. The first run empties it, so the action must run once.
  auto held_thread = std::make_shared<MainThreadRef>(std::move(main_thread));
  // The drawer owns and deletes the dialog once it has run the done action.
  new ui::ShaderCompileDialog(
      imgui_drawer_.get(), "Preparing shaders",
      "Warming the pipeline cache; only the first launch after an update takes a while.",
      [this, held_thread] { FinishModuleLaunch(std::move(*held_thread)); });
  std::thread([graphics, cache_root, title_id] {
    graphics->InitializeShaderStorage(cache_root, title_id, true);
    // Set last, after the initialisation has returned, because it announces the end of the work.
    graphics::d3d12::PsoCompileIndicatorStateRef().done = true;
  }).detach();
}

void ReXApp::FinishModuleLaunch(MainThreadRef main_thread) {
  // The hook gets the thread before Resume lets it run, and before the move below empties
  // main_thread.
  OnGuestThreadStarting(main_thread.get());
  main_thread->Resume(nullptr);
  watcher_thread_ = std::thread([this, thread = std::move(main_thread)]() mutable {
    thread->Wait(0, 0, 0, nullptr);
    OnGuestThreadExited(thread.get());
    corelog::Info("Execution complete");
    // OnClosing sets the flag before it terminates the title, so an end caused by closing does not
    // ask for a second quit.
    if (!shutting_down_.load()) {
      app_context().CallInUIThread([this] { app_context().QuitFromUIThread(); });
    }
    thread.reset();
  });
}

void ReXApp::OnClosing(ui::UIEvent& e) {
  corelog::Info("Window closing, shutting down...");
  shutting_down_.store(true);
  if (runtime_ && runtime_->kernel_state() != nullptr) {
    runtime_->kernel_state()->TerminateTitle();
  }
  corelog::Info("Title terminated; hard-exiting process.");
  // _Exit runs no destructors or exit handlers and need not flush streams, so the log has to be
  // written out before it.
  FlushLogging();
  std::_Exit(0);
}

// Takes things down in order of use: key binds before the overlays they toggle, overlays before
// the drawer they point to, and the runtime last.
void ReXApp::OnDestroy() {
  OnShutdown();

  ui::UnregisterBind("bind_debug_overlay");
  ui::UnregisterBind("bind_console");
  ui::UnregisterBind("bind_settings");
  ui::UnregisterBind("bind_achievements");

  if (achievement_callback_id_ != 0) {
    if (runtime_ && runtime_->kernel_state() != nullptr) {
      runtime_->kernel_state()->achievement_manager()->UnregisterCallback(achievement_callback_id_);
    }
    achievement_callback_id_ = 0;
  }
  achievement_toast_.reset();

  achievements_overlay_.reset();
  settings_dialog_.reset();
  console_.reset();
  debug_overlay_.reset();

  if (imgui_drawer_) {
    imgui_drawer_->SetPresenter(nullptr);
    imgui_drawer_->SetImmediateDrawer(nullptr);
    imgui_drawer_.reset();
  }
  if (immediate_drawer_) {
    immediate_drawer_->SetPresenter(nullptr);
    immediate_drawer_.reset();
  }

  if (runtime_) {
    runtime_->set_display_window(nullptr);
    runtime_->set_imgui_drawer(nullptr);
  }
  if (window_) {
    window_->SetPresenter(nullptr);
  }

  // Not joinable when no game was started. Otherwise the join has to precede the release of the
  // runtime and the end of the std::thread object, whose destructor terminates the process while
  // it is joinable.
  if (watcher_thread_.joinable()) {
    watcher_thread_.join();
  }

  if (fullscreen_callback_id_ != 0) {
    cvar::UnregisterChangeCallback(fullscreen_callback_id_);
    fullscreen_callback_id_ = 0;
  }
  if (window_) {
    window_->RemoveInputListener(this);
    window_->RemoveListener(this);
    window_.reset();
  }
  runtime_.reset();
}

}  // namespace rex
