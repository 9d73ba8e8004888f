// The draw root signature and the default views on the device, read by a shader the way the
// renderer's own shaders read them.
#include <gtest/gtest.h>

#include <cstring>

#include "context_test_support.h"
#include "native_renderer/root_signature.h"
#include "native_renderer/texture_copy.h"
#include "rex/ui/d3d12/d3d_compile.h"

namespace tw::native {

namespace testing {
extern const char kDrawBindingsTestHlsl[];
}

namespace {

using testing::ContextTest;

ComPtr<ID3DBlob> Compile(const char* entry_point, const char* profile) {
  ComPtr<ID3DBlob> code;
  EXPECT_TRUE(SUCCEEDED(D3DCompile(testing::kDrawBindingsTestHlsl,
                                   std::strlen(testing::kDrawBindingsTestHlsl), "draw bindings",
                                   nullptr, nullptr, entry_point, profile, 0, 0, &code, nullptr)));
  return code;
}

// Fills the white texture with its four 0xFF bytes, as the first frame does.
void FillWhiteTexture(RenderContext& context) {
  UploadRing& ring = context.slots[0].upload_ring;
  const auto offset =
      ring.Allocate(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  ASSERT_TRUE(offset);
  std::memset(ring.mapped + *offset, 0xFF, 4);
  testing::RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    RecordTextureCopy(
        list, ring.resource.Get(), context.white_texture.Get(), 0,
        {*offset, {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT}});
    const D3D12_RESOURCE_BARRIER barrier = rex::ui::d3d12::Transition(
        context.white_texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, kSampledTextureState);
    list->ResourceBarrier(1, &barrier);
  });
}

TEST_F(ContextTest, ADrawReadsTheConstantsViewsAndSamplersThroughTheSpaceZeroMirrors) {
  RenderContext context;
  ASSERT_TRUE(InitContext(context));
  FillWhiteTexture(context);
  ComPtr<ID3D12Resource> texture =
      testing::CreateFloatTexture(context, 1, 1, {0.125f, 0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(texture);
  testing::CreateView(context, texture.Get(), kShaderVisibleViews - 1);

  D3D12_SAMPLER_DESC sampler = {};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  context.device->CreateSampler(&sampler, context.sampler_heap.CpuHandle(0));

  // Vertex, pixel and per-draw constants, 256 bytes apart in the upload ring: for the mirrors,
  // then other values for parameters 0 to 2, which a shader model 5.0 shader cannot read.
  UploadRing& ring = context.slots[0].upload_ring;
  const auto constants = ring.Allocate(6 * 256, 256);
  ASSERT_TRUE(constants);
  const float values[] = {0.25f, 0.5f, 0.75f, -1.0f, -2.0f, -3.0f};
  for (int i = 0; i < 6; ++i) std::memcpy(ring.mapped + *constants + 256 * i, &values[i], 4);
  const D3D12_GPU_VIRTUAL_ADDRESS base = ring.resource->GetGPUVirtualAddress() + *constants;

  ComPtr<ID3DBlob> vertex_shader = Compile("VSMain", "vs_5_0");
  ComPtr<ID3DBlob> pixel_shader = Compile("PSMain", "ps_5_0");
  ASSERT_TRUE(vertex_shader && pixel_shader);
  ComPtr<ID3D12PipelineState> pipeline = testing::CreateFullTargetPipeline(
      context, context.root_signature.Get(), vertex_shader.Get(), pixel_shader.Get());
  ASSERT_TRUE(pipeline) << "every register the shader names has a range in the root signature";
  testing::FloatTarget target = testing::CreateFloatTarget(context, 1, 1);
  testing::RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    ID3D12DescriptorHeap* heaps[] = {context.view_heap.heap.Get(), context.sampler_heap.heap.Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetGraphicsRootSignature(context.root_signature.Get());
    for (unsigned i = 0; i < 3; ++i) {
      list->SetGraphicsRootConstantBufferView(kVertexConstantsParameter + i, base + 256 * (i + 3));
      list->SetGraphicsRootConstantBufferView(kVertexConstantsMirrorParameter + i, base + 256 * i);
    }
    list->SetGraphicsRootDescriptorTable(kViewTableParameter, context.view_heap.gpu_start);
    list->SetGraphicsRootDescriptorTable(kSamplerTableParameter, context.sampler_heap.gpu_start);
    list->SetPipelineState(pipeline.Get());
    testing::BindTarget(list, target);
    list->DrawInstanced(3, 1, 0, 0);
  });
  const std::vector<float> texel = testing::ReadFloatTarget(context, target);
  // White times the vertex constant, the pixel and draw constants, then the sum of everything
  // the three null views returned (zeros) plus the view at index 15.
  EXPECT_EQ(texel, (std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f}));
}

}  // namespace
}  // namespace tw::native
