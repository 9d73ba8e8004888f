// How wide the draw root signature's descriptor ranges may be on this device: prints the
// per-stage descriptor limits of the Vulkan device that vkd3d runs on and the layout that the
// renderer takes from them, then draws through the renderer's layout with wider and wider view
// and sampler ranges, each in a child process (a layout past the device's limits may crash it),
// reading the sixteenth view and sampler of a window, and prints which widths draw right.
//
// usage: native_binding_probe
#include <sys/wait.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <optional>

#include "fake_presenter.h"
#include "full_window_draw.h"
#include "native_graphics_system.h"
#include "native_renderer/binding_layout.h"
#include "native_renderer/root_signature.h"

// vkd3d's own entry point (libvkd3d), declared here: its header brings Direct3D declarations of
// its own, which clash with DirectX-Headers.
extern "C" VkPhysicalDevice vkd3d_get_vk_physical_device(ID3D12Device* device);

namespace {

namespace native = tw::native;

// What a child's draw gave.
enum Outcome : int { kDrawsRight = 0, kDrawsWrong = 1, kNoDevice = 2 };

// The draw of the draw-bindings test (a full window read at its last view and sampler) against
// a root signature with ranges of the widths.
Outcome Draw(std::uint32_t views, std::uint32_t samplers) {
  native::testing::CountingPresenter* presenter = nullptr;
  native::NativeGraphicsSystem system(
      [&] { return native::testing::CountingProvider::Create(&presenter); });
  native::RenderContext context;
  if (system.SetupPresentation(nullptr) != 0 || !native::InitContext(context)) return kNoDevice;
  native::ComPtr<ID3D12RootSignature> signature =
      native::CreateDrawRootSignature(context.device.Get(), views, samplers);
  if (!signature) return kDrawsWrong;
  return native::testing::DrawFullWindow(context, signature.Get()).texel ==
                 native::testing::kFullWindowTexel
             ? kDrawsRight
             : kDrawsWrong;
}

// The draw in a child process: what it gave, or the signal that ended it.
void Probe(const char* what, std::uint32_t views, std::uint32_t samplers, std::uint32_t width) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) _exit(Draw(views, samplers));
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("%-20s %3u: ", what, width);
  if (WIFSIGNALED(status)) {
    std::printf("crashed (signal %d)\n", WTERMSIG(status));
  } else if (WEXITSTATUS(status) == kDrawsRight) {
    std::printf("draws right\n");
  } else if (WEXITSTATUS(status) == kNoDevice) {
    std::printf("no Direct3D 12 device\n");
  } else {
    std::printf("draws wrong\n");
  }
}

// The limits of the physical device vkd3d runs on, and the layout the renderer takes from them.
std::optional<native::BindingLayout> PrintVulkanLimits() {
  native::testing::CountingPresenter* presenter = nullptr;
  native::NativeGraphicsSystem system(
      [&] { return native::testing::CountingProvider::Create(&presenter); });
  if (system.SetupPresentation(nullptr) != 0) return std::nullopt;
  ID3D12Device* device = system.provider()->GetDevice();
  VkPhysicalDevice physical = vkd3d_get_vk_physical_device(device);
  if (physical == VK_NULL_HANDLE) return std::nullopt;
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(physical, &properties);
  const VkPhysicalDeviceLimits& limits = properties.limits;
  std::printf("Vulkan device: %s\n", properties.deviceName);
  std::printf(
      "per shader stage: %u sampled images, %u samplers, %u uniform buffers, %u resources\n",
      limits.maxPerStageDescriptorSampledImages, limits.maxPerStageDescriptorSamplers,
      limits.maxPerStageDescriptorUniformBuffers, limits.maxPerStageResources);
  return native::LayoutFor(native::DeviceBindingLimits(device), native::kViewHeapSize,
                           native::kSamplerHeapSize);
}

}  // namespace

int main() {
  const std::optional<native::BindingLayout> layout = PrintVulkanLimits();
  if (!layout) {
    std::fprintf(stderr, "native_binding_probe: no Direct3D 12 device, or too few bindings\n");
    return 1;
  }
  std::printf("the renderer's draw tables: %s\n", native::LayoutText(*layout).c_str());
  for (const std::uint32_t views : {16u, 17u, 24u, 32u}) {
    Probe("views per range", views, layout->samplers, views);
  }
  for (const std::uint32_t samplers : {16u, 17u, 32u}) {
    Probe("samplers per range", layout->views, samplers, samplers);
  }
  return 0;
}
