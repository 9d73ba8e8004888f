/*
 * Draws one pixel whose colour tells whether each descriptor of a full window was read from the
 * right place. Views and samplers are written at scattered heap indices, gathered into windows,
 * and read by a shader together with constants from the upload ring; the pixel is then copied
 * back. If a piece cannot be made, the function returns early with the texel empty.
 */
#include "full_window_draw.h"

#include <cstring>

#include "context_test_support.h"
#include "native_renderer/root_signature.h"
#include "rex/ui/d3d12/d3d_compile.h"

namespace tw::native::testing {

// Declared outside the unnamed namespace below, where it would name a different array.
extern const char kDrawBindingsTestHlsl[];

namespace {

// Gives null when compiling fails; the compiler's messages are not kept.
ComPtr<ID3DBlob> Compile(const char* entry_point, const char* profile) {
  ComPtr<ID3DBlob> code;
  if (FAILED(D3DCompile(kDrawBindingsTestHlsl, std::strlen(kDrawBindingsTestHlsl), "draw bindings",
                        nullptr, nullptr, entry_point, profile, 0, 0, &code, nullptr))) {
    return nullptr;
  }
  return code;
}

}  // namespace

FullWindowDraw DrawFullWindow(RenderContext& context, ID3D12RootSignature* signature) {
  FullWindowDraw draw;
  ID3D12Device* device = context.device.Get();
  // Part of the fourth channel's sum: 0.125 from here, 0 from the point sampler and ten linear
  // reads of 0.25 make 2.625.
  ComPtr<ID3D12Resource> first = CreateFloatTexture(context, 1, 1, {0.125f, 0, 0, 0});
  // Read between its texel centres: a point sampler gives 0, a linear one 0.25.
  ComPtr<ID3D12Resource> last = CreateFloatTexture(context, 2, 1, {0, 0, 0, 0, 1, 0, 0, 0});
  if (!first || !last) return draw;
  DrawBindings bindings;
  // Slots 12 to 14 share one view, so fifteen slots have thirteen different views but fifteen
  // samplers.
  for (std::uint32_t slot = 0; slot < 15; ++slot) {
    // Slot 0 far into the heap, 1 to 11 a run of neighbours, the rest on the heap's last view.
    const std::uint32_t view = slot == 0 ? 30000 : slot <= 11 ? 1000 + slot : kViewHeapSize - 1;
    CreateView(context, slot < 12 ? first.Get() : last.Get(), view);
    // The last fifteen samplers of the heap; slot 14 gets the very last, the only point sampler.
    const std::uint32_t sampler = kSamplerHeapSize - 15 + slot;
    WriteSampler(device, context.sampler_heap,
                 ClampedSampler(slot == 14 ? D3D12_FILTER_MIN_MAG_MIP_POINT
                                           : D3D12_FILTER_MIN_MAG_MIP_LINEAR),
                 sampler);
    bindings.slots[bindings.count++] = {slot, DescriptorKind::kTexture2D, view, sampler};
  }
  ResetTextureSlots(context.windows, draw.constants);
  draw.windows = PrepareDrawWindows(context, bindings, draw.constants);
  ComPtr<ID3DBlob> vertex_shader = Compile("VSMain", "vs_5_0");
  ComPtr<ID3DBlob> pixel_shader = Compile("PSMain", "ps_5_0");
  if (!draw.windows.skip.empty() || !vertex_shader || !pixel_shader) return draw;
  ComPtr<ID3D12PipelineState> pipeline =
      CreateFullTargetPipeline(context, signature, vertex_shader.Get(), pixel_shader.Get());
  // Vertex, pixel and per-draw constants, 256 bytes apart in the upload ring: for the mirrors,
  // then other values for parameters 0 to 2, which a shader model 5.0 shader cannot read.
  UploadRing& ring = context.slots[0].upload_ring;
  // Constant buffer addresses must be multiples of 256, hence the alignment and the spacing.
  const auto constants = ring.Allocate(6 * 256, 256);
  if (!pipeline || !constants) return draw;
  const float values[] = {0.25f, 0.5f, 0.75f, -1.0f, -2.0f, -3.0f};
  for (int i = 0; i < 6; ++i) std::memcpy(ring.mapped + *constants + 256 * i, &values[i], 4);
  const D3D12_GPU_VIRTUAL_ADDRESS base = ring.resource->GetGPUVirtualAddress() + *constants;
  FloatTarget target = CreateFloatTarget(context, 1, 1);
  RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    // The heaps must be set before the descriptor tables that point into them, and the root
    // signature before its parameters.
    SetWindowHeaps(context);
    list->SetGraphicsRootSignature(signature);
    for (unsigned i = 0; i < 3; ++i) {
      // The mirrors get blocks 0 to 2, the other parameters blocks 3 to 5. A shader reading the
      // wrong set returns a negative number, such as -1 for 0.25.
      list->SetGraphicsRootConstantBufferView(kVertexConstantsParameter + i, base + 256 * (i + 3));
      list->SetGraphicsRootConstantBufferView(kVertexConstantsMirrorParameter + i, base + 256 * i);
    }
    list->SetGraphicsRootDescriptorTable(kViewTableParameter, draw.windows.views);
    list->SetGraphicsRootDescriptorTable(kSamplerTableParameter, draw.windows.samplers);
    list->SetPipelineState(pipeline.Get());
    BindTarget(list, target);
    list->DrawInstanced(3, 1, 0, 0);
  });
  draw.texel = ReadFloatTarget(context, target);
  return draw;
}

}  // namespace tw::native::testing
