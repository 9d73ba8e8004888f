/*
 * Makes the graphics system for a plugin name; the backend only appears in the error logged when
 * an unknown name yields null.
 */
#include <memory>

#include "../ui/core_log.h"
#include "rex/system/graphics_system.h"
#include "xenos_graphics_system.h"

namespace rex::system {

std::unique_ptr<IGraphicsSystem> LoadGpuPlugin(std::string_view name, std::string_view backend) {
  if (name == "xenos") return std::make_unique<graphics::XenosGraphicsSystem>();
  ui::log::Error("GPU plugin '{}' is unknown (backend '{}')", name, backend);
  return nullptr;
}

}  // namespace rex::system
