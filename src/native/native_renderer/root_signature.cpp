/*
 * Builds the root signature that draws are bound through: constant buffers placed directly in the
 * root, one table of shader views and one of samplers. The small helpers fill in single parameters
 * and ranges, CreateDrawRootSignature assembles and serializes them, and CreateRootSignature
 * stores the result in the context, sized by its current binding layout. A failure at either step
 * gives a null signature.
 */
#include "root_signature.h"

#include "blob_text.h"
#include "descriptor_windows.h"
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

D3D12_ROOT_PARAMETER ConstantBuffer(UINT shader_register, UINT space) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameter.Descriptor.ShaderRegister = shader_register;
  parameter.Descriptor.RegisterSpace = space;
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return parameter;
}

// Each range starts at register 0 of its own space and at offset 0 of its table. Ranges of one
// table therefore lie over the same descriptors: the view at table index 5 is t5 in every listed
// space.
D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count, UINT space) {
  D3D12_DESCRIPTOR_RANGE range = {};
  range.RangeType = type;
  range.NumDescriptors = count;
  range.BaseShaderRegister = 0;
  range.RegisterSpace = space;
  range.OffsetInDescriptorsFromTableStart = 0;
  return range;
}

// Keeps only the pointer, so the range array must stay alive until the signature has been
// serialized.
D3D12_ROOT_PARAMETER Table(const D3D12_DESCRIPTOR_RANGE* ranges, UINT count) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable.NumDescriptorRanges = count;
  parameter.DescriptorTable.pDescriptorRanges = ranges;
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return parameter;
}

}  // namespace

ComPtr<ID3D12RootSignature> CreateDrawRootSignature(ID3D12Device* device, std::uint32_t views,
                                                    std::uint32_t samplers) {
  D3D12_DESCRIPTOR_RANGE view_ranges[std::size(kViewSpaces)];
  for (std::size_t i = 0; i < std::size(kViewSpaces); ++i) {
    view_ranges[i] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, views, kViewSpaces[i]);
  }
  // The same samplers are visible in two register spaces, by the same overlap as the views.
  const D3D12_DESCRIPTOR_RANGE sampler_ranges[] = {
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplers, kMirrorSpace),
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplers, kSamplerSpace),
  };
  // The order fixes the root indices that binding code must use: 0 to 2 are b0 to b2 of space 4, 3
  // the views, 4 the samplers, 5 to 7 b0 to b2 of space 0. Six root buffers of two words each and
  // two tables of one word take 14 of the 64 words allowed.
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
  // Without this flag, a pipeline with an input layout cannot be created against the signature.
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;

  ComPtr<ID3DBlob> serialized;
  ComPtr<ID3DBlob> error;
  if (FAILED(
          D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &serialized, &error))) {
    rex::corelog::Error("Native renderer: root signature: {}", BlobText(error.Get()));
    return nullptr;
  }
  ComPtr<ID3D12RootSignature> signature;
  if (FAILED(device->CreateRootSignature(0, serialized->GetBufferPointer(),
                                         serialized->GetBufferSize(), IID_ID3D12RootSignature,
                                         &signature))) {
    return nullptr;
  }
  return signature;
}

bool CreateRootSignature(RenderContext& context) {
  // Dropped first, so that a failure leaves null and not a signature sized for an earlier layout.
  // The layout's view and sampler counts must be set before this call.
  context.root_signature.Reset();
  const BindingLayout& layout = context.windows.layout;
  context.root_signature =
      CreateDrawRootSignature(context.device.Get(), layout.views, layout.samplers);
  return context.root_signature != nullptr;
}

}  // namespace tw::native
