/*
 * Gives a context the descriptors used in place of missing textures and samplers. The three
 * textures are created first, so a failure returns before a descriptor is taken; then the views
 * and the sampler are allocated, written and their indices stored in the context. In a fresh heap
 * the order of the Allocate calls decides each view's index, so reordering them moves the views.
 */
#include "default_views.h"

#include <string_view>

#include "debug_name.h"
#include "render_context.h"

namespace tw::native {
namespace {

// Forces all four components to 0, so what a shader reads through such a view does not depend on
// the texture's contents, which nothing here fills.
constexpr UINT kZeroMapping = D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(
    D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0, D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0,
    D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0, D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0);

// A 1 × 1 R8G8B8A8 texture (of the dimension and layers) in the copy-destination state.
bool CreateTexture(ID3D12Device* device, D3D12_RESOURCE_DIMENSION dimension,
                   std::uint16_t depth_or_layers, std::string_view name,
                   ComPtr<ID3D12Resource>& texture) {
  texture.Reset();
  const D3D12_HEAP_PROPERTIES heap = rex::ui::d3d12::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  // The layer argument is the depth of a 3D texture and the array size of a 2D one; six layers
  // make one cube.
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::TextureDesc(
      dimension, 1, 1, depth_or_layers, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE);
  if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                             IID_ID3D12Resource, &texture))) {
    texture.Reset();
    return false;
  }
  SetDebugName(texture.Get(), name);
  return true;
}

}  // namespace

bool CreateDefaultViews(RenderContext& context) {
  ID3D12Device* device = context.device.Get();
  if (!CreateTexture(device, D3D12_RESOURCE_DIMENSION_TEXTURE2D, 1, "TW1 white 1x1",
                     context.white_texture) ||
      !CreateTexture(device, D3D12_RESOURCE_DIMENSION_TEXTURE3D, 1, "TW1 null 3D",
                     context.null_3d_texture) ||
      !CreateTexture(device, D3D12_RESOURCE_DIMENSION_TEXTURE2D, 6, "TW1 null cube",
                     context.null_cube_texture)) {
    return false;
  }
  DescriptorHeap& views = context.view_heap;
  context.white_view = views.Allocate();
  // Without a description the view takes its format and dimension from the texture itself.
  WriteShaderView(device, views, context.white_texture.Get(), nullptr, context.white_view);

  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  // Most detailed mip 0, one mip level, plane 0 and no minimum LOD clamp.
  view.Texture2D = {0, 1, 0, 0.0f};
  context.null_2d_view = views.Allocate();
  // A null resource makes a null descriptor, which reads as zeros. The description is required
  // here, because there is no resource to take the format and dimension from.
  WriteShaderView(device, views, nullptr, &view, context.null_2d_view);

  // The description is reused from here on: the format stays, while the mapping, the dimension and
  // the matching union member change. These two views have real textures behind them, so the zeros
  // come from the mapping.
  view.Shader4ComponentMapping = kZeroMapping;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
  view.Texture3D = {0, 1, 0.0f};
  context.null_3d_view = views.Allocate();
  WriteShaderView(device, views, context.null_3d_texture.Get(), &view, context.null_3d_view);

  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
  view.TextureCube = {0, 1, 0.0f};
  context.null_cube_view = views.Allocate();
  WriteShaderView(device, views, context.null_cube_texture.Get(), &view, context.null_cube_view);

  D3D12_SAMPLER_DESC sampler = {};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  // The zeroed description would leave MaxLOD at 0 and hold sampling to the top mip; this lifts
  // the limit.
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  context.default_sampler = context.sampler_heap.Allocate();
  WriteSampler(device, context.sampler_heap, sampler, context.default_sampler);
  return true;
}

}  // namespace tw::native
