// What the tests of the renderer's Direct3D 12 context share: a native graphics system whose
// provider runs on the real device (lavapipe) with a presenter that only counts, so that
// InitContext finds it through ActiveGraphicsSystem; and GPU work recorded on a context's own
// frame list, with float textures, render targets and readbacks around it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "fake_presenter.h"
#include "native_graphics_system.h"
#include "native_renderer/render_context.h"

namespace tw::native::testing {

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ID3D12Device* device() const;

  std::unique_ptr<NativeGraphicsSystem> system_;
  CountingPresenter* presenter_ = nullptr;
};

// Records on the context's frame list (slot 0's allocator), runs it and waits for it.
void RunOnGpu(RenderContext& context,
              const std::function<void(ID3D12GraphicsCommandList*)>& record);

// A committed buffer of the size in a heap of the type, in the state.
ComPtr<ID3D12Resource> CreateBuffer(RenderContext& context, D3D12_HEAP_TYPE heap_type,
                                    std::uint64_t size, D3D12_RESOURCE_STATES state);

// The bytes of a subresource of the texture (every slice, rows of blocks packed), read back
// through a copy; the texture is in `state` before and after.
std::vector<std::uint8_t> ReadSubresource(RenderContext& context, ID3D12Resource* texture,
                                          D3D12_RESOURCE_STATES state,
                                          std::uint32_t subresource = 0);

// A 2D RGBA32F texture holding the texels (four floats each, rows top down), uploaded through
// the context's upload ring and left in the pixel-shader-resource state.
ComPtr<ID3D12Resource> CreateFloatTexture(RenderContext& context, std::uint32_t width,
                                          std::uint32_t height, const std::vector<float>& texels);
// The same in any uncompressed format of `texel_bytes` per texel (rows top down, packed).
ComPtr<ID3D12Resource> CreateTexture(RenderContext& context, DXGI_FORMAT format,
                                     std::uint32_t texel_bytes, std::uint32_t width,
                                     std::uint32_t height, const void* texels);
// A shader view of the texture at the view-heap index.
void CreateView(RenderContext& context, ID3D12Resource* texture, std::uint32_t index);

// An RGBA32F render target with its own one-view heap, in the render-target state.
struct FloatTarget {
  ComPtr<ID3D12Resource> texture;
  ComPtr<ID3D12DescriptorHeap> view_heap;
  D3D12_CPU_DESCRIPTOR_HANDLE view = {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
FloatTarget CreateFloatTarget(RenderContext& context, std::uint32_t width, std::uint32_t height);
// The target's texels (four floats each, rows top down).
std::vector<float> ReadFloatTarget(RenderContext& context, const FloatTarget& target);

// A sampler of the filter, clamped on every axis, over every mip level.
D3D12_SAMPLER_DESC ClampedSampler(D3D12_FILTER filter);

// A pipeline that draws one triangle list without vertex input into an RGBA32F target.
ComPtr<ID3D12PipelineState> CreateFullTargetPipeline(RenderContext& context,
                                                     ID3D12RootSignature* root_signature,
                                                     ID3DBlob* vertex_shader,
                                                     ID3DBlob* pixel_shader);
// Sets the target, its viewport and scissor.
void BindTarget(ID3D12GraphicsCommandList* list, const FloatTarget& target);

}  // namespace tw::native::testing
