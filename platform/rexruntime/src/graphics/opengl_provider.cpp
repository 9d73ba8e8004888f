#include <memory>

#include "rex/ui/graphics_provider.h"
#include "rex/ui/immediate_drawer.h"
#include "rex/ui/presenter.h"

namespace rex::ui {
namespace {

class OpenGLProvider final : public GraphicsProvider {
 public:
  // OpenGL on the window's own context cannot be lost the way a device can; the callback
  // is not kept.
  std::unique_ptr<Presenter> CreatePresenter(HostGpuLossCallback) override {
    return std::make_unique<Presenter>();
  }
  std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() override {
    return std::make_unique<ImmediateDrawer>();
  }
};

}  // namespace

std::unique_ptr<GraphicsProvider> CreateOpenGLProvider() {
  return std::make_unique<OpenGLProvider>();
}

}  // namespace rex::ui
