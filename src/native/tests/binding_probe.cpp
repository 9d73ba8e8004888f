// How wide the draw root signature's descriptor ranges may be on this device: prints the
// per-stage descriptor limits of the Vulkan device that vkd3d runs on, then draws through the
// renderer's layout with wider and wider view and sampler ranges, each in a child process (a
// layout past the device's limits may crash it), reading the last view and sampler of a full
// window, and prints which widths draw right.
//
// usage: native_binding_probe
#include <sys/wait.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "context_test_support.h"
#include "fake_presenter.h"
#include "native_graphics_system.h"
#include "native_renderer/draw_windows.h"
#include "native_renderer/render_context.h"
#include "native_renderer/root_signature.h"
#include "rex/ui/d3d12/d3d_compile.h"

// vkd3d's own entry point (libvkd3d), declared here: its header brings Direct3D declarations of
// its own, which clash with DirectX-Headers.
extern "C" VkPhysicalDevice vkd3d_get_vk_physical_device(ID3D12Device* device);

namespace tw::native::testing {
extern const char kDrawBindingsTestHlsl[];
}

namespace {

namespace native = tw::native;
using native::testing::FloatTarget;

// What a child's draw gave.
enum Outcome : int { kDrawsRight = 0, kDrawsWrong = 1, kNoDevice = 2 };

native::ComPtr<ID3DBlob> Compile(const char* entry_point, const char* profile) {
  native::ComPtr<ID3DBlob> code;
  const char* text = native::testing::kDrawBindingsTestHlsl;
  if (FAILED(D3DCompile(text, std::strlen(text), "draw bindings", nullptr, nullptr, entry_point,
                        profile, 0, 0, &code, nullptr))) {
    return nullptr;
  }
  return code;
}

D3D12_SAMPLER_DESC Sampler(D3D12_FILTER filter) {
  D3D12_SAMPLER_DESC sampler = {};
  sampler.Filter = filter;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  return sampler;
}

// The draw of the draw-bindings test (a full window read at its last view and sampler) against
// a root signature with ranges of the widths.
Outcome Draw(std::uint32_t views, std::uint32_t samplers) {
  native::testing::CountingPresenter* presenter = nullptr;
  native::NativeGraphicsSystem system(
      [&] { return native::testing::CountingProvider::Create(&presenter); });
  native::RenderContext context;
  if (system.SetupPresentation(nullptr) != 0 || !native::InitContext(context)) return kNoDevice;
  ID3D12Device* device = context.device.Get();
  native::ComPtr<ID3D12Resource> first =
      native::testing::CreateFloatTexture(context, 1, 1, {0.125f, 0, 0, 0});
  native::ComPtr<ID3D12Resource> last =
      native::testing::CreateFloatTexture(context, 2, 1, {0, 0, 0, 0, 1, 0, 0, 0});
  native::DrawBindings bindings;
  for (std::uint32_t slot = 0; slot < 15; ++slot) {
    const std::uint32_t view = 100 + std::min(slot, 12u);
    native::testing::CreateView(context, slot < 12 ? first.Get() : last.Get(), view);
    const std::uint32_t sampler = 100 + slot;
    native::WriteSampler(
        device, context.sampler_heap,
        Sampler(slot == 14 ? D3D12_FILTER_MIN_MAG_MIP_POINT : D3D12_FILTER_MIN_MAG_MIP_LINEAR),
        sampler);
    bindings.slots[bindings.count++] = {slot, native::DescriptorKind::kTexture2D, view, sampler};
  }
  native::DrawConstants constants;
  native::ResetTextureSlots(constants);
  const native::DrawWindows windows = native::PrepareDrawWindows(context, bindings, constants);
  native::ComPtr<ID3D12RootSignature> signature =
      native::CreateDrawRootSignature(device, views, samplers);
  native::ComPtr<ID3DBlob> vertex_shader = Compile("VSMain", "vs_5_0");
  native::ComPtr<ID3DBlob> pixel_shader = Compile("PSMain", "ps_5_0");
  if (windows.skip || !signature || !vertex_shader || !pixel_shader) return kDrawsWrong;
  native::ComPtr<ID3D12PipelineState> pipeline = native::testing::CreateFullTargetPipeline(
      context, signature.Get(), vertex_shader.Get(), pixel_shader.Get());
  if (!pipeline) return kDrawsWrong;

  native::UploadRing& ring = context.slots[0].upload_ring;
  const auto offset = ring.Allocate(3 * 256, 256);
  if (!offset) return kDrawsWrong;
  const float values[] = {0.25f, 0.5f, 0.75f};
  for (int i = 0; i < 3; ++i) std::memcpy(ring.mapped + *offset + 256 * i, &values[i], 4);
  const D3D12_GPU_VIRTUAL_ADDRESS base = ring.resource->GetGPUVirtualAddress() + *offset;
  FloatTarget target = native::testing::CreateFloatTarget(context, 1, 1);
  native::testing::RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    native::SetWindowHeaps(context);
    list->SetGraphicsRootSignature(signature.Get());
    for (unsigned i = 0; i < 3; ++i) {
      list->SetGraphicsRootConstantBufferView(native::kVertexConstantsParameter + i,
                                              base + 256 * i);
      list->SetGraphicsRootConstantBufferView(native::kVertexConstantsMirrorParameter + i,
                                              base + 256 * i);
    }
    list->SetGraphicsRootDescriptorTable(native::kViewTableParameter, windows.views);
    list->SetGraphicsRootDescriptorTable(native::kSamplerTableParameter, windows.samplers);
    list->SetPipelineState(pipeline.Get());
    native::testing::BindTarget(list, target);
    list->DrawInstanced(3, 1, 0, 0);
  });
  const std::vector<float> expected = {0.25f, 0.5f, 0.75f, 2.625f};
  return native::testing::ReadFloatTarget(context, target) == expected ? kDrawsRight : kDrawsWrong;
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

// The limits of the physical device vkd3d runs on.
bool PrintVulkanLimits() {
  native::testing::CountingPresenter* presenter = nullptr;
  native::NativeGraphicsSystem system(
      [&] { return native::testing::CountingProvider::Create(&presenter); });
  if (system.SetupPresentation(nullptr) != 0) return false;
  VkPhysicalDevice physical = vkd3d_get_vk_physical_device(system.provider()->GetDevice());
  if (physical == VK_NULL_HANDLE) return false;
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(physical, &properties);
  const VkPhysicalDeviceLimits& limits = properties.limits;
  std::printf("Vulkan device: %s\n", properties.deviceName);
  std::printf(
      "per shader stage: %u sampled images, %u samplers, %u uniform buffers, %u resources\n",
      limits.maxPerStageDescriptorSampledImages, limits.maxPerStageDescriptorSamplers,
      limits.maxPerStageDescriptorUniformBuffers, limits.maxPerStageResources);
  return true;
}

}  // namespace

int main() {
  for (const std::uint32_t views : {16u, 17u, 24u, 32u}) {
    Probe("views per range", views, native::kWindowSamplers, views);
  }
  for (const std::uint32_t samplers : {16u, 17u, 32u}) {
    Probe("samplers per range", native::kWindowViews, samplers, samplers);
  }
  std::printf("the renderer's windows: %u views, %u samplers\n", native::kWindowViews,
              native::kWindowSamplers);
  if (!PrintVulkanLimits()) {
    std::fprintf(stderr, "native_binding_probe: no Direct3D 12 device\n");
    return 1;
  }
  return 0;
}
