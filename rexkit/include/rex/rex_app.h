// The application base class of a recompiled title: start-up on the UI thread
// (paths, settings file, logging, presentation, runtime), module launch,
// overlays and key binds, and the two ways the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rex/ppc/function.h"
#include "rex/runtime.h"
#include "rex/ui/window_listener.h"
#include "rex/ui/windowed_app.h"

struct ImFontAtlas;
struct ImGuiStyle;

namespace rex {
class LogCaptureSink;
}  // namespace rex

namespace rex::system {
class XThread;
template <typename T>
class object_ref;
}  // namespace rex::system

namespace rex::ui {
class AchievementToastDialog;
class AchievementsOverlayDialog;
class ConsoleDialog;
class DebugOverlayDialog;
class ImGuiDialog;
class PsoCompileIndicatorDialog;
class SettingsDialog;
class ImGuiDrawer;
class ImmediateDrawer;
class Presenter;
class Window;
class WindowedAppContext;
struct FrameStats;
struct Style;
}  // namespace rex::ui

namespace rex {

// The way back into a start-up that waited for the game data: called at most
// once, on the UI thread, with the final paths.
using ResumeCallback = std::function<void(PathConfig)>;

class ReXApp : public ui::WindowedApp, public ui::WindowListener, public ui::WindowInputListener {
 public:
  ReXApp(ui::WindowedAppContext& app_context, std::string_view name, const PPCImageInfo& image_info,
         std::string_view positional_usage = {});
  ~ReXApp() override;

  bool OnInitialize() override;
  void OnDestroy() override;

  // Start-up hooks for a title's subclass; each does nothing by default.
  virtual void OnPreSetup(RuntimeConfig& config) {}
  virtual void OnSelectEntryXex(std::string& entry) {}
  virtual void OnPostSetup() {}
  virtual void OnOverlaysCreated(ui::ImGuiDrawer* drawer) {}
  virtual void OnShutdown() {}
  virtual void OnConfigurePaths(PathConfig& paths) {}
  // The final paths, or none when the subclass takes over (the resume
  // callback then continues start-up later).
  virtual std::optional<PathConfig> OnFinalizePaths(const PathConfig& paths, ResumeCallback resume);
  virtual void OnSetupFonts(ImFontAtlas* atlas) {}
  virtual void OnSetupStyle(ImGuiStyle& style, ui::Style& rex_style) {}
  virtual void OnPostInitLogging() {}
  virtual void OnXexLoaded() {}
  virtual void OnPreLaunch() {}
  virtual void OnGuestThreadStarting(system::XThread* thread) {}
  virtual void OnGuestThreadExited(system::XThread* thread) {}
  virtual std::unique_ptr<ui::ImmediateDrawer> CreateFallbackImmediateDrawer();
  // Window notifications, in DPI-independent units and in pixels.
  virtual void OnWindowResized(std::uint32_t width, std::uint32_t height) {}
  virtual void OnWindowResizedPixels(std::uint32_t width, std::uint32_t height) {}
  virtual bool OnWindowCloseRequested(ui::UIEvent& e) { return true; }
  virtual void OnFocusChanged(bool focused) {}
  virtual void OnDpiScaleChanged(float scale) {}
  virtual void OnWindowMonitorUpdate(ui::UIEvent& e) {}
  virtual void OnWindowFullscreenChanged(ui::UIEvent& e) {}
  virtual std::unique_ptr<ui::ImGuiDialog> CreateAchievementsOverlay();
  virtual std::unique_ptr<ui::AchievementToastDialog> CreateAchievementToast();

  // Replaces the function the debug overlay shows frame statistics from.
  void SetFrameStatsProvider(std::function<ui::FrameStats()> provider);

  // ui::WindowListener
  void OnClosing(ui::UIEvent& e) override;
  bool OnCloseRequested(ui::UIEvent& e) override;
  void OnMonitorUpdate(ui::UIEvent& e) override;
  void OnFullscreenChanged(ui::UIEvent& e) override;
  void OnDpiChanged(ui::UIEvent& e) override;
  void OnResize(ui::UIEvent& e) override;
  void OnGotFocus(ui::UIEvent& e) override;
  void OnLostFocus(ui::UIEvent& e) override;

  // ui::WindowInputListener
  void OnKeyDown(ui::KeyEvent& e) override;

  const PathConfig& paths() const { return paths_; }
  Runtime* runtime() const { return runtime_.get(); }
  ui::Window* window() const { return window_.get(); }
  ui::ImGuiDrawer* imgui_drawer() const { return imgui_drawer_.get(); }
  const std::shared_ptr<LogCaptureSink>& log_capture_sink() const { return log_capture_sink_; }
  const std::filesystem::path& settings_file_path() const { return settings_file_path_; }

 protected:
  virtual bool SetupEnvironment();
  virtual bool ConstructRuntime(const PathConfig& paths);
  virtual bool SetupPresentation();
  // Queues the launch of the guest main thread on the UI thread's loop.
  virtual void LaunchModule();

 private:
  void SetupOverlays(ui::Presenter* presenter, ui::ImmediateDrawer* immediate_drawer);
  void RegisterKeyBinds();
  void RunModuleLaunch();
  void FinishModuleLaunch(system::object_ref<system::XThread> main_thread);
  ResumeCallback MakeResumeCallback();
  bool IsGuestInputActive() const;
  template <typename Dialog, typename Make>
  void ToggleOverlay(std::unique_ptr<Dialog>& member, Make make);

  PPCImageInfo image_info_;
  PathConfig paths_;
  RuntimeConfig runtime_config_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<ui::Window> window_;
  std::thread watcher_thread_;
  std::atomic<bool> shutting_down_{false};
  std::unique_ptr<ui::ImmediateDrawer> immediate_drawer_;
  std::unique_ptr<ui::ImGuiDrawer> imgui_drawer_;
  std::shared_ptr<LogCaptureSink> log_capture_sink_;
  std::unique_ptr<ui::DebugOverlayDialog> debug_overlay_;
  std::unique_ptr<ui::PsoCompileIndicatorDialog> pso_compile_indicator_;
  std::unique_ptr<ui::ConsoleDialog> console_;
  std::unique_ptr<ui::SettingsDialog> settings_dialog_;
  std::unique_ptr<ui::ImGuiDialog> achievements_overlay_;
  std::shared_ptr<ui::AchievementToastDialog> achievement_toast_;
  std::uint64_t achievement_callback_id_ = 0;
  std::function<ui::FrameStats()> frame_stats_provider_;
  std::filesystem::path settings_file_path_;
  // The window follows later changes of `fullscreen` until teardown.
  std::uint64_t fullscreen_callback_id_ = 0;
};

}  // namespace rex
