#include "root_signature.h"

#include "blob_text.h"
#include "render_context.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

constexpr UINT kConstantsSpace = 4;
constexpr UINT kSamplerSpace = 3;
constexpr UINT kMirrorSpace = 0;
// The view spaces in range order: 2D views, 3D views, cube views, and the space the cache's
// shaders may read for their own purposes.
constexpr UINT kViewSpaces[] = {0, 1, 2, 6};
// lavapipe (Mesa 22.3) gives a shader stage 32 samplers and, as vkd3d 1.2 binds views, 64
// shader views, and vkd3d does not check: a draw against larger ranges overruns lavapipe's
// binding state and crashes (checked: 256 samplers, or four ranges of 32 views). So each range
// here covers the first descriptors of its heap only; the heaps keep their full size.
constexpr UINT kViewsPerRange = kShaderVisibleViews;
constexpr UINT kMirroredSamplers = kShaderVisibleSamplers;
constexpr UINT kSamplersInSamplerSpace = 16;

D3D12_ROOT_PARAMETER ConstantBuffer(UINT shader_register, UINT space) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameter.Descriptor.ShaderRegister = shader_register;
  parameter.Descriptor.RegisterSpace = space;
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return parameter;
}

D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count, UINT space) {
  D3D12_DESCRIPTOR_RANGE range = {};
  range.RangeType = type;
  range.NumDescriptors = count;
  range.BaseShaderRegister = 0;
  range.RegisterSpace = space;
  range.OffsetInDescriptorsFromTableStart = 0;
  return range;
}

D3D12_ROOT_PARAMETER Table(const D3D12_DESCRIPTOR_RANGE* ranges, UINT count) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable.NumDescriptorRanges = count;
  parameter.DescriptorTable.pDescriptorRanges = ranges;
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return parameter;
}

}  // namespace

bool CreateRootSignature(RenderContext& context) {
  D3D12_DESCRIPTOR_RANGE view_ranges[std::size(kViewSpaces)];
  for (std::size_t i = 0; i < std::size(kViewSpaces); ++i) {
    view_ranges[i] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kViewsPerRange, kViewSpaces[i]);
  }
  const D3D12_DESCRIPTOR_RANGE sampler_ranges[] = {
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, kMirroredSamplers, kMirrorSpace),
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, kSamplersInSamplerSpace, kSamplerSpace),
  };
  const D3D12_ROOT_PARAMETER parameters[] = {
      ConstantBuffer(0, kConstantsSpace),
      ConstantBuffer(1, kConstantsSpace),
      ConstantBuffer(2, kConstantsSpace),
      Table(view_ranges, std::size(view_ranges)),
      Table(sampler_ranges, std::size(sampler_ranges)),
      ConstantBuffer(0, kMirrorSpace),
      ConstantBuffer(1, kMirrorSpace),
      ConstantBuffer(2, kMirrorSpace),
  };
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = std::size(parameters);
  desc.pParameters = parameters;
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;

  ComPtr<ID3DBlob> serialized;
  ComPtr<ID3DBlob> error;
  if (FAILED(
          D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &serialized, &error))) {
    rex::corelog::Error("Native renderer: root signature: {}", BlobText(error.Get()));
    return false;
  }
  context.root_signature.Reset();
  return SUCCEEDED(context.device->CreateRootSignature(
      0, serialized->GetBufferPointer(), serialized->GetBufferSize(), IID_ID3D12RootSignature,
      &context.root_signature));
}

}  // namespace tw::native
