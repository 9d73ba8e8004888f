// The graphics system the runtime holds: GPU emulation plug-in or a native renderer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace rex::runtime {
class FunctionDispatcher;
}
namespace rex::ui {
class GraphicsProvider;
class Presenter;
class WindowedAppContext;
}  // namespace rex::ui

namespace rex::system {

class KernelState;

// Status values: 0 is success, 0x40000000 and above are failures.
inline constexpr std::uint32_t kGraphicsStatusSuccess = 0;
inline constexpr std::uint32_t kGraphicsStatusUnsuccessful = 0xC0000001;

class IGraphicsSystem {
 public:
  virtual ~IGraphicsSystem() = default;
  // Creates the provider and the window's presenter; app_context may be null.
  virtual std::uint32_t SetupPresentation(ui::WindowedAppContext* app_context) = 0;
  // Connects the guest side (memory, interrupts) once the runtime exists.
  virtual std::uint32_t SetupGuestGpu(runtime::FunctionDispatcher* dispatcher,
                                      KernelState* kernel_state) = 0;
  virtual bool HasPresenter() const = 0;
  virtual ui::GraphicsProvider* GetProvider() const { return nullptr; }
  virtual ui::Presenter* GetPresenter() const { return nullptr; }
  // Guest callback (guest address) run on graphics interrupts, with its user data.
  virtual void SetInterruptCallback(std::uint32_t callback, std::uint32_t user_data) {}
  virtual void InitializeRingBuffer(std::uint32_t address, std::uint32_t size_log2) {}
  virtual void EnableReadPointerWriteBack(std::uint32_t address, std::uint32_t block_size_log2) {}
  // Prepares the title's shader storage; may run on a thread of its own.
  virtual void InitializeShaderStorage(const std::filesystem::path& cache_root,
                                       std::uint32_t title_id, bool blocking) {}
  virtual void Shutdown() = 0;
  // A guest swap (the VdSwap export): the frame in the front buffer is ready to be shown.
  virtual void Swap(std::uint32_t frontbuffer_address, std::uint32_t frontbuffer_width,
                    std::uint32_t frontbuffer_height) {}
};

// The GPU plug-in of that name ("xenos"); backend "any" lets the plug-in choose. Null when unknown.
std::unique_ptr<IGraphicsSystem> LoadGpuPlugin(std::string_view name, std::string_view backend);

}  // namespace rex::system
