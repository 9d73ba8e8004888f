// Start-up of the application object on the UI thread: paths and the
// settings file, logging, presentation and the runtime.
#include "rex/rex_app.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "file_error_words.h"
#include "rex/audio/sdl/sdl_audio_system.h"
#include "rex/core_log.h"
#include "rex/crash.h"
#include "rex/cvar.h"
#include "rex/filesystem.h"
#include "rex/flag_glue.h"
#include "rex/input/input_system.h"
#include "rex/kernel/crt/heap.h"
#include "rex/kernel/kernel.h"
#include "rex/log_capture_sink.h"
#include "rex/logging.h"
#include "rex/path_text.h"
#include "rex/perf.h"
#include "rex/runtime_flags.h"
#include "rex/stats.h"
#include "rex/system/graphics_system.h"
#include "rex/system/input_system.h"
#include "rex/ui/achievement_toast_dialog.h"
#include "rex/ui/achievements_overlay_dialog.h"
#include "rex/ui/console_dialog.h"
#include "rex/ui/debug_overlay_dialog.h"
#include "rex/ui/graphics_provider.h"
#include "rex/ui/imgui_dialog.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/immediate_drawer.h"
#include "rex/ui/keybinds.h"
#include "rex/ui/presenter.h"
#include "rex/ui/pso_compile_indicator_dialog.h"
#include "rex/ui/settings_dialog.h"
#include "rex/ui/simple_message_box.h"
#include "rex/ui/window.h"
#include "rex/ui/windowed_app_context.h"
#include "rex/xstatus.h"

REX_FLAG_STRING(gpu_plugin, "", "GPU",
                "GPU emulation plugin to load at startup (e.g. 'xenos'); empty disables GPU "
                "emulation",
                .lifecycle(::rex::cvar::Lifecycle::kRequiresRestart));

namespace rex {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWindowWidth = 1280;
constexpr std::uint32_t kWindowHeight = 720;
constexpr char kSdkVersionTag[] = "[rexkit-v0.10.0.0-dev.unknown-RelWithDebInfo]";
constexpr char kDefaultEntry[] = "game:\\default.xex";
// Follows the settings file's problem in the box shown when no value of the file could be used.
constexpr char kSettingsFileNotUsed[] =
    ". The game starts on its default settings; the file is left as it is.";

// Follows the log's problem in the box shown when the game has no log file at all.
constexpr char kNoLogFile[] = ". The game runs without a log file.";

// Settings text is UTF-8 on every platform this builds for.
fs::path RootFromSetting(const std::string& text) {
  return text.empty() ? fs::path() : PathFromUtf8(text);
}

// The roots of the runtime, which are chosen from the command line and the environment before
// the settings file is read.
struct RootSetting {
  const char* name;
  std::string& (*storage)();
  fs::path PathConfig::*root;
};
constexpr RootSetting kRootSettings[] = {
    {"game_data_root", &FLAGS_game_data_root_storage_, &PathConfig::game_data_root},
    {"user_data_root", &FLAGS_user_data_root_storage_, &PathConfig::user_data_root},
    {"update_data_root", &FLAGS_update_data_root_storage_, &PathConfig::update_data_root},
    {"cache_root", &FLAGS_cache_root_storage_, &PathConfig::cache_root},
    {"metadata_root", &FLAGS_metadata_root_storage_, &PathConfig::metadata_root},
};

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) || a.lexically_normal() == b.lexically_normal();
}

// A root written in the settings file moves no folder, so a player who moved the game data
// there would be offered a new install: each one that names another folder than the one in use
// is told once, with where it has to be given. A relative one is read from the file's folder
// (the launcher writes "./assets" for the folder beside it).
void WarnOfRootsInTheSettingsFile(const PathConfig& paths) {
  for (const RootSetting& setting : kRootSettings) {
    const std::string& text = setting.storage();
    if (text.empty() || cvar::GetFlagSource(setting.name) != cvar::FlagSource::kConfigFile) {
      continue;
    }
    const fs::path given = paths.config_path.parent_path() / PathFromUtf8(text);
    if (SameFolder(given, paths.*setting.root)) {
      continue;
    }
    std::string variable = "REX_";
    for (const char c : std::string_view(setting.name)) {
      variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    corelog::Warning(
        "Setting {} = '{}' in {} has no effect: the folders are chosen before the settings file "
        "is read. Give it on the command line (--{}=<folder>) or in the environment ({})",
        setting.name, text, PathToUtf8(paths.config_path.filename()), setting.name, variable);
  }
}

void ShowStartupError(const std::string& message) {
  corelog::Error("{}", message);
  ShowSimpleMessageBox(SimpleMessageBoxType::kError, message);
}

// A guest path of the entry ("game:\sub\x.xex") as a file under the game data root.
fs::path EntryFile(const fs::path& game_data_root, const std::string& entry) {
  std::string relative = entry;
  if (relative.rfind("game:\\", 0) == 0) {
    relative.erase(0, 6);
  } else if (relative.rfind("d:\\", 0) == 0) {
    relative.erase(0, 3);
  }
  for (char& c : relative) {
    if (c == '\\') {
      c = '/';
    }
  }
  return game_data_root / PathFromUtf8(relative);
}

// A window that has not reported its DPI yet counts as the base DPI.
std::uint32_t WindowDpi(const ui::Window& window) {
  return window.GetDpi() != 0 ? window.GetDpi() : ui::Window::kBaseDpi;
}

}  // namespace

ReXApp::ReXApp(ui::WindowedAppContext& app_context, std::string_view name,
               const PPCImageInfo& image_info, std::string_view positional_usage)
    : ui::WindowedApp(app_context, name, positional_usage), image_info_(image_info) {}

ReXApp::~ReXApp() = default;

bool ReXApp::OnInitialize() {
  if (!SetupEnvironment()) {
    return false;
  }
  if (!SetupPresentation()) {
    return false;
  }
  std::optional<PathConfig> final_paths = OnFinalizePaths(paths_, MakeResumeCallback());
  if (!final_paths) {
    // The subclass took over (installer); the resume callback continues later.
    return true;
  }
  if (!ConstructRuntime(*final_paths)) {
    return false;
  }
  LaunchModule();
  return true;
}

std::optional<PathConfig> ReXApp::OnFinalizePaths(const PathConfig& paths, ResumeCallback) {
  return paths;
}

std::unique_ptr<ui::ImmediateDrawer> ReXApp::CreateFallbackImmediateDrawer() { return nullptr; }

bool ReXApp::SetupEnvironment() {
  const fs::path exe = filesystem::GetExecutableFolder();
  const std::string& app_name = GetName();

  PathConfig paths;
  paths.game_data_root = RootFromSetting(FLAGS_game_data_root_storage_());
  paths.user_data_root = FLAGS_user_data_root_storage_().empty()
                             ? filesystem::GetUserFolder() / PathFromUtf8(app_name)
                             : PathFromUtf8(FLAGS_user_data_root_storage_());
  paths.update_data_root = RootFromSetting(FLAGS_update_data_root_storage_());
  paths.cache_root = FLAGS_cache_root_storage_().empty()
                         ? paths.user_data_root / "cache"
                         : PathFromUtf8(FLAGS_cache_root_storage_());
  paths.metadata_root = RootFromSetting(FLAGS_metadata_root_storage_());
  paths.config_path = exe / PathFromUtf8(app_name + ".toml");

  OnConfigurePaths(paths);

  paths_ = paths;
  settings_file_path_ = paths_.config_path;

  std::error_code ec;
  const bool has_settings_file = fs::exists(settings_file_path_, ec);
  const bool settings_file_queried = !ec;
  std::string settings_file_problem;
  std::string settings_file_query_problem;
  if (!settings_file_queried) {
    settings_file_query_problem = "Failed to query config " + PathToUtf8(settings_file_path_) +
                                  ": " + FileErrorCause(ec, settings_file_path_);
  } else if (has_settings_file) {
    cvar::LoadConfig(settings_file_path_, &settings_file_problem);
    WarnOfRootsInTheSettingsFile(paths_);
  }
  // Every source of settings is applied: the refused values name the values that stay.
  cvar::ReportPendingRefusals();

  const std::string& log_file = FLAGS_log_file_storage_();
  std::string level = FLAGS_log_level_storage_();
  if (FLAGS_log_verbose && level == "info") {
    level = "trace";
  }
  LogConfig log_config = BuildLogConfig(log_file.empty() ? nullptr : log_file.c_str(), level,
                                        ParseCategoryLevelsFromConfig(settings_file_path_));
  const std::string log_folder = PathToUtf8(exe / "logs");
  const auto log_in_log_folder = [&] {
    log_config.log_file.clear();
    log_config.app_name = app_name;
    log_config.log_dir = log_folder;
  };
  if (log_file.empty()) {
    log_in_log_folder();
  }
  // The lines logged so far (the settings file's problems among them) reach the log file now.
  std::string log_problem;
  bool logging = InitLogging(log_config, &log_problem);
  if (!logging && !log_file.empty()) {
    // A log file that cannot be written would leave no log at all, and a program without a
    // console no word of why: the log folder's file takes the log, that line first.
    log_in_log_folder();
    logging = InitLogging(log_config, &log_problem);
  }
  RegisterLogLevelCallback();
  if (!logging) {
    // Without any log file the player would never learn why none is written.
    ShowSimpleMessageBox(SimpleMessageBoxType::kWarning, log_problem + kNoLogFile);
  }
  if (!settings_file_queried) {
    // Going on without the player's settings would silently run with defaults.
    ShowStartupError(settings_file_query_problem);
    return false;
  }
  if (!settings_file_problem.empty()) {
    // The game still starts, but the player learns why none of the file's settings hold.
    const std::string message = settings_file_problem + kSettingsFileNotUsed;
    corelog::Warning("{}", message);
    ShowSimpleMessageBox(SimpleMessageBoxType::kWarning, message);
  }

  crash::Install(log_folder, app_name);
  system::RegisterGuestCrashInfo();
  stats::StartPeriodicLogging();

  // Tracy is not packaged for this platform, so no build here has the profiler; the player who
  // asked for one is told that nothing waits for a capture.
  if (FLAGS_tracy_enable) {
    corelog::Warning(
        "tracy_enable is on, but this build has no Tracy profiler; no profile can be captured");
  }

  // The CSV's own failure is logged by the runtime; only a CSV in use is named here.
  if (!FLAGS_perf_log_csv_storage_().empty() &&
      perf::SetCsvLogPath(PathFromUtf8(FLAGS_perf_log_csv_storage_()))) {
    corelog::Info("Per-frame perf CSV: {}", FLAGS_perf_log_csv_storage_());
  }

  log_capture_sink_ = std::make_shared<LogCaptureSink>();
  AddSink(log_capture_sink_);

  OnPostInitLogging();

  if (has_settings_file) {
    corelog::Debug("Loaded config: {}", PathToUtf8(settings_file_path_.filename()));
  }
  corelog::Debug("{} starting", app_name);
  if (!paths_.game_data_root.empty()) {
    corelog::Debug("  Game directory: {}", PathToUtf8(paths_.game_data_root));
  }
  if (!paths_.user_data_root.empty()) {
    corelog::Debug("  User data:      {}", PathToUtf8(paths_.user_data_root));
  }
  if (!paths_.update_data_root.empty()) {
    corelog::Debug("  Update data:    {}", PathToUtf8(paths_.update_data_root));
  }
  corelog::Debug("  Cache root:     {}", PathToUtf8(paths_.cache_root));
  if (!paths_.metadata_root.empty()) {
    corelog::Debug("  Metadata root:  {}", PathToUtf8(paths_.metadata_root));
  }
  return true;
}

bool ReXApp::SetupPresentation() {
  runtime_config_.gpu_plugin = FLAGS_gpu_plugin_storage_();
  runtime_config_.audio_system_factory = [](runtime::FunctionDispatcher* dispatcher) {
    return audio::sdl::SDLAudioSystem::Create(dispatcher);
  };
  runtime_config_.input_system_factory = [](bool flag) {
    return input::CreateDefaultInputSystem(flag);
  };
  runtime_config_.kernel_init = &kernel::InitializeKernel;

  OnPreSetup(runtime_config_);

  if (!runtime_config_.graphics_system && !runtime_config_.gpu_plugin.empty()) {
    runtime_config_.graphics_system = system::LoadGpuPlugin(runtime_config_.gpu_plugin, "any");
    if (!runtime_config_.graphics_system) {
      ShowStartupError("Failed to load GPU plugin '" + runtime_config_.gpu_plugin +
                       "'. See log for details.");
      return false;
    }
  }
  system::IGraphicsSystem* graphics = runtime_config_.graphics_system.get();
  if (graphics != nullptr) {
    const std::uint32_t status = graphics->SetupPresentation(&app_context());
    if (XFailed(status)) {
      corelog::Error("Graphics presentation setup failed: {:08X}", status);
      return false;
    }
  }

  window_ = ui::Window::Create(app_context(), GetName(), kWindowWidth, kWindowHeight);
  window_->SetTitle(GetName() + " " + kSdkVersionTag);
  window_->AddListener(this);
  window_->AddInputListener(this, 0);

  if (FLAGS_fullscreen) {
    window_->SetFullscreen(true);
  }
  fullscreen_callback_id_ =
      cvar::RegisterChangeCallback("fullscreen", [this](std::string_view value) {
        bool fullscreen = false;
        cvar::ParseFlagBool(value, fullscreen);
        if (window_) {
          window_->SetFullscreen(fullscreen);
        }
      });

  if (!window_->Open()) {
    // Without its window the game could never be seen or closed; the console (stderr) gets
    // the log's lines too.
    corelog::Error("Failed to create window: {}", window_->open_failure());
    return false;
  }

  if (graphics == nullptr) {
    immediate_drawer_ = CreateFallbackImmediateDrawer();
    if (immediate_drawer_) {
      SetupOverlays(nullptr, immediate_drawer_.get());
    }
  } else if (ui::Presenter* presenter = graphics->GetPresenter()) {
    if (ui::GraphicsProvider* provider = graphics->GetProvider()) {
      immediate_drawer_ = provider->CreateImmediateDrawer();
      if (immediate_drawer_) {
        immediate_drawer_->SetPresenter(presenter);
      }
      SetupOverlays(presenter, immediate_drawer_.get());
    }
    window_->SetPresenter(presenter);
  }
  return true;
}

bool ReXApp::ConstructRuntime(const PathConfig& paths) {
  if (paths.game_data_root.empty()) {
    ShowStartupError("--game_data_root was not provided.");
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(paths.game_data_root, ec)) {
    // A root that is missing has the message of its own; one that cannot be looked at names why.
    const bool missing = !ec || ec == std::errc::no_such_file_or_directory;
    ShowStartupError(missing
                         ? "--game_data_root does not exist: " + PathToUtf8(paths.game_data_root)
                         : "--game_data_root cannot be used: " + PathToUtf8(paths.game_data_root) +
                               ": " + FileErrorCause(ec, paths.game_data_root));
    return false;
  }

  runtime_.reset();
  runtime_ =
      std::make_unique<Runtime>(paths.game_data_root, paths.user_data_root, paths.update_data_root,
                                paths.cache_root, paths.metadata_root);
  runtime_->set_app_context(&app_context());
  runtime_->set_display_window(window_.get());
  runtime_->set_imgui_drawer(imgui_drawer_.get());

  const X_STATUS setup_status = runtime_->Setup(image_info_, std::move(runtime_config_));
  if (XFailed(setup_status)) {
    corelog::Error("Runtime setup failed: {:08X}", setup_status);
    return false;
  }

  system::IInputSystem* input = runtime_->input_system();
  if (window_ && input != nullptr) {
    input->AttachWindow(window_.get());
  }
  if (image_info_.post_setup != nullptr) {
    image_info_.post_setup(runtime_->kernel_state());
  }
  if (imgui_drawer_ && input != nullptr) {
    input->SetActiveCallback([this] { return IsGuestInputActive(); });
  }

  std::string entry = kDefaultEntry;
  OnSelectEntryXex(entry);
  const fs::path entry_file = EntryFile(paths.game_data_root, entry);
  if (!fs::is_regular_file(entry_file, ec)) {
    const bool missing = !ec || ec == std::errc::no_such_file_or_directory;
    ShowStartupError(missing ? "Entrypoint XEX not found: " + PathToUtf8(entry_file)
                             : "Entrypoint XEX cannot be read: " + PathToUtf8(entry_file) + ": " +
                                   FileErrorCause(ec, entry_file));
    return false;
  }

  const X_STATUS load_status = runtime_->LoadXexImage(entry);
  if (XFailed(load_status)) {
    ShowStartupError(fmt::format("Failed to load XEX ({}): {:08X}", entry, load_status));
    return false;
  }

  OnXexLoaded();
  if (image_info_.init_guest_heap &&
      !kernel::crt::InitHeap(FLAGS_rexcrt_heap_size_mb, runtime_->memory())) {
    corelog::Error("Failed to initialize rexcrt heap");
    return false;
  }

  OnPostSetup();
  return true;
}

ResumeCallback ReXApp::MakeResumeCallback() {
  return [this](PathConfig paths) {
    if (shutting_down_.load()) {
      return;
    }
    if (ConstructRuntime(paths)) {
      LaunchModule();
    } else {
      // A start-up that failed after the wizard still counts as a failed start.
      app_context().QuitFromUIThread(1);
    }
  };
}

bool ReXApp::IsGuestInputActive() const {
  if (!debug_overlay_ && !console_ && !settings_dialog_ && !achievements_overlay_) {
    return true;
  }
  return !imgui_drawer_->WantCaptureMouse();
}

// Window notifications, forwarded to the hooks a subclass overrides.

bool ReXApp::OnCloseRequested(ui::UIEvent& e) {
  if (!window_) {
    return true;
  }
  return OnWindowCloseRequested(e);
}

void ReXApp::OnMonitorUpdate(ui::UIEvent& e) {
  if (window_) {
    OnWindowMonitorUpdate(e);
  }
}

void ReXApp::OnFullscreenChanged(ui::UIEvent& e) {
  if (window_) {
    OnWindowFullscreenChanged(e);
  }
}

void ReXApp::OnDpiChanged(ui::UIEvent& e) {
  if (!window_) {
    return;
  }
  const std::uint32_t dpi = WindowDpi(*window_);
  OnDpiScaleChanged(static_cast<float>(dpi) / static_cast<float>(ui::Window::kBaseDpi));
}

void ReXApp::OnResize(ui::UIEvent& e) {
  if (!window_) {
    return;
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (window_->IsOpen()) {
    width = window_->GetActualPhysicalWidth();
    height = window_->GetActualPhysicalHeight();
  }
  OnWindowResizedPixels(width, height);
  const std::uint32_t dpi = WindowDpi(*window_);
  const auto to_units = [dpi](std::uint32_t size) {
    return (size * ui::Window::kBaseDpi + dpi - 1) / dpi;
  };
  OnWindowResized(to_units(width), to_units(height));
}

void ReXApp::OnGotFocus(ui::UIEvent& e) {
  if (window_) {
    OnFocusChanged(true);
  }
}

void ReXApp::OnLostFocus(ui::UIEvent& e) {
  if (window_) {
    OnFocusChanged(false);
  }
}

void ReXApp::OnKeyDown(ui::KeyEvent& e) { ui::ProcessKeyEvent(e); }

}  // namespace rex
