// The runtime around the guest code module: guest memory, kernel, dispatcher and the services
// the runtime config supplies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rex/ppc/function.h"
#include "rex/system/audio_system.h"
#include "rex/system/graphics_system.h"
#include "rex/system/input_system.h"
#include "rex/system/xobject.h"
#include "rex/xstatus.h"

namespace rex::memory {
class Memory;
}
namespace rex::runtime {
class FunctionDispatcher;
}
namespace rex::system {
class KernelState;
class XThread;
}  // namespace rex::system
namespace rex::ui {
class ImGuiDrawer;
class Window;
class WindowedAppContext;
}  // namespace rex::ui

namespace rex {

class Runtime;

struct RuntimeConfig {
  std::unique_ptr<system::IGraphicsSystem> graphics_system;
  std::string gpu_plugin;
  std::function<std::unique_ptr<system::IAudioSystem>(runtime::FunctionDispatcher*)>
      audio_system_factory;
  std::function<std::unique_ptr<system::IInputSystem>(bool)> input_system_factory;
  std::function<void(Runtime*, system::KernelState*)> kernel_init;
  uint64_t reserved = 0;
};

struct PathConfig {
  std::filesystem::path game_data_root;
  std::filesystem::path user_data_root;
  std::filesystem::path update_data_root;
  std::filesystem::path cache_root;
  std::filesystem::path metadata_root;
  std::filesystem::path config_path;
};

class Runtime {
 public:
  Runtime(std::filesystem::path game_data_root, std::filesystem::path user_data_root,
          std::filesystem::path update_data_root, std::filesystem::path cache_root,
          std::filesystem::path metadata_root);
  // Terminates the title (waiting briefly for its threads), shuts the graphics and audio systems
  // down, then releases everything in reverse order.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Builds guest memory (the image and the indirect-call table above it committed), the
  // dispatcher with its table filled from the mapping table, the kernel state and its
  // initialiser; then the graphics system's guest side and the audio and input systems from
  // the factories. A status of 0x40000000 or above is a failure (logged).
  X_STATUS Setup(const PPCImageInfo& image, RuntimeConfig&& config);

  // Loads the entry executable: "game:\..." or "d:\..." against the game data root (other
  // text as a path). Checks the "XEX2" magic and reads the entry point and the title id from
  // the optional headers; the code itself is the guest code module's.
  X_STATUS LoadXexImage(std::string_view path);
  // The guest main thread, created suspended at the entry point; empty on failure (logged).
  system::object_ref<system::XThread> PrepareModuleLaunch();

  const std::filesystem::path& game_data_root() const { return game_data_root_; }
  const std::filesystem::path& user_data_root() const { return user_data_root_; }
  const std::filesystem::path& update_data_root() const { return update_data_root_; }
  const std::filesystem::path& cache_root() const { return cache_root_; }
  const std::filesystem::path& metadata_root() const { return metadata_root_; }

  memory::Memory* memory() const { return memory_.get(); }
  runtime::FunctionDispatcher* function_dispatcher() const { return dispatcher_.get(); }
  system::KernelState* kernel_state() const { return kernel_state_.get(); }
  system::IGraphicsSystem* graphics_system() const { return graphics_system_.get(); }
  system::IAudioSystem* audio_system() const { return audio_system_.get(); }
  system::IInputSystem* input_system() const { return input_system_.get(); }
  // Entry point of the loaded executable; 0 before LoadXexImage.
  uint32_t entry_point() const { return entry_point_; }
  // Default stack size of the main thread, from the executable (1 MiB when it names none).
  uint32_t default_stack_size() const { return default_stack_size_; }

  void set_app_context(ui::WindowedAppContext* app_context) { app_context_ = app_context; }
  ui::WindowedAppContext* app_context() const { return app_context_; }
  void set_display_window(ui::Window* window) { display_window_ = window; }
  ui::Window* display_window() const { return display_window_; }
  void set_imgui_drawer(ui::ImGuiDrawer* drawer) { imgui_drawer_ = drawer; }
  ui::ImGuiDrawer* imgui_drawer() const { return imgui_drawer_; }

 private:
  std::filesystem::path game_data_root_;
  std::filesystem::path user_data_root_;
  std::filesystem::path update_data_root_;
  std::filesystem::path cache_root_;
  std::filesystem::path metadata_root_;
  ui::WindowedAppContext* app_context_ = nullptr;
  ui::Window* display_window_ = nullptr;
  ui::ImGuiDrawer* imgui_drawer_ = nullptr;
  std::unique_ptr<memory::Memory> memory_;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<system::KernelState> kernel_state_;
  std::unique_ptr<system::IGraphicsSystem> graphics_system_;
  std::unique_ptr<system::IAudioSystem> audio_system_;
  std::unique_ptr<system::IInputSystem> input_system_;
  uint32_t entry_point_ = 0;
  uint32_t default_stack_size_ = 0x100000;
};

// The entry text turned into a file under the game data root: a leading "game:\" or "d:\"
// removed and "\" turned into "/"; other text as a path of its own.
std::filesystem::path ResolveGuestPath(const std::filesystem::path& game_data_root,
                                       std::string_view guest_path);

}  // namespace rex
