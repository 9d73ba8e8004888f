// A host graphics API: makes the presenter of a window and the immediate drawer.
#pragma once

#include <functional>
#include <memory>

namespace rex::ui {

class ImmediateDrawer;
class Presenter;

class GraphicsProvider {
 public:
  // Called once the host GPU is lost: whether this process caused it, whether on the UI thread.
  using HostGpuLossCallback = std::function<void(bool is_responsible, bool from_ui_thread)>;

  GraphicsProvider() = default;
  GraphicsProvider(const GraphicsProvider&) = delete;
  GraphicsProvider& operator=(const GraphicsProvider&) = delete;
  virtual ~GraphicsProvider() = default;

  virtual std::unique_ptr<Presenter> CreatePresenter(
      HostGpuLossCallback host_gpu_loss_callback) = 0;
  virtual std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() = 0;
};

// The OpenGL provider: the presenter draws into the window's OpenGL surface.
std::unique_ptr<GraphicsProvider> CreateOpenGLProvider();

}  // namespace rex::ui
