/*
 * Compiles the blit's vertex shader and five pixel shaders from one embedded HLSL source, builds
 * the root signature they share, and keeps all of it in the RenderContext. CompileBlit has to
 * succeed before a blit pipeline is made, since BlitPixelShader only hands out blobs stored there.
 * The root parameters are placed by BlitRootParameter, the same indices that the recording of a
 * blit binds by.
 */
#include "blit.h"

#include <cstring>

#include "blob_text.h"
#include "render_context.h"
#include "rex/core_log.h"
#include "rex/ui/d3d12/d3d_compile.h"

namespace tw::native {

// blit.hlsl, compiled at build time.
extern const char kBlitHlsl[];

namespace {

// Both samplers stay at mip level 0 (the compiler here has no SampleLevel).
D3D12_STATIC_SAMPLER_DESC StaticSampler(UINT shader_register, D3D12_FILTER filter) {
  D3D12_STATIC_SAMPLER_DESC sampler = {};
  sampler.Filter = filter;
  sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MipLODBias = 0;
  sampler.MaxAnisotropy = 0;
  // Neither filter passed in is a comparison filter, so this value plays no part.
  sampler.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(0);
  sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
  sampler.MinLOD = 0;
  sampler.MaxLOD = 0;
  sampler.ShaderRegister = shader_register;
  sampler.RegisterSpace = 0;
  sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  return sampler;
}

bool Compile(const char* entry_point, const char* profile, ComPtr<ID3DBlob>& code,
             ComPtr<ID3DBlob>& errors) {
  // Releasing both outputs first leaves only this call's messages in errors, so CompileBlit, which
  // stops at the first failure, logs those of the shader that failed.
  code.Reset();
  errors.Reset();
  return SUCCEEDED(D3DCompile(kBlitHlsl, std::strlen(kBlitHlsl), "blit", nullptr, nullptr,
                              entry_point, profile, 0, 0, &code, &errors));
}

bool CreateBlitRootSignature(RenderContext& context) {
  D3D12_DESCRIPTOR_RANGE source = {};
  source.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  source.NumDescriptors = 1;
  source.BaseShaderRegister = 0;
  // Each view gets a table of its own rather than a place in a shared one, so the two need not be
  // neighbours in the heap.
  D3D12_DESCRIPTOR_RANGE gamma_ramp = source;
  gamma_ramp.BaseShaderRegister = 1;

  D3D12_ROOT_PARAMETER parameters[3] = {};
  parameters[kBlitSourceParameter].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[kBlitSourceParameter].DescriptorTable = {1, &source};
  parameters[kBlitModeParameter].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters[kBlitModeParameter].Constants = {0, 0, 1};
  parameters[kBlitGammaRampParameter].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[kBlitGammaRampParameter].DescriptorTable = {1, &gamma_ramp};
  for (D3D12_ROOT_PARAMETER& parameter : parameters) {
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  }
  const D3D12_STATIC_SAMPLER_DESC samplers[] = {
      StaticSampler(0, D3D12_FILTER_MIN_MAG_MIP_LINEAR),
      StaticSampler(1, D3D12_FILTER_MIN_MAG_MIP_POINT),
  };
  // The flags stay 0, which allows no input layout, and every parameter is visible to the pixel
  // stage alone: the vertex shader has to work without vertex buffers or root arguments.
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = std::size(parameters);
  desc.pParameters = parameters;
  desc.NumStaticSamplers = std::size(samplers);
  desc.pStaticSamplers = samplers;

  ComPtr<ID3DBlob> serialized;
  if (FAILED(
          D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &serialized, nullptr))) {
    return false;
  }
  context.blit_root_signature.Reset();
  return SUCCEEDED(context.device->CreateRootSignature(
      0, serialized->GetBufferPointer(), serialized->GetBufferSize(), IID_ID3D12RootSignature,
      &context.blit_root_signature));
}

}  // namespace

ID3DBlob* BlitPixelShader(const RenderContext& context, std::uint32_t mode) {
  // The whole value is matched, not single bits: 4 | 16 = 20 picks the gamma ramp's texel shader,
  // while 4 | 1 = 5 and 8 | 16 = 24 both go to the general shader. The context keeps ownership of
  // the blob.
  switch (mode) {
    case 0:
      return context.blit_copy_shader.Get();
    case kBlitGammaRamp:
      return context.blit_gamma_ramp_shader.Get();
    case kBlitSourceTexels:
      return context.blit_copy_texels_shader.Get();
    case kBlitGammaRamp | kBlitSourceTexels:
      return context.blit_gamma_ramp_texels_shader.Get();
    default:
      return context.blit_pixel_shader.Get();
  }
}

bool CompileBlit(RenderContext& context) {
  ComPtr<ID3DBlob> errors;
  if (!Compile("VSMain", "vs_5_0", context.blit_vertex_shader, errors) ||
      !Compile("PSMain", "ps_5_0", context.blit_pixel_shader, errors) ||
      !Compile("PSCopy", "ps_5_0", context.blit_copy_shader, errors) ||
      !Compile("PSGammaRamp", "ps_5_0", context.blit_gamma_ramp_shader, errors) ||
      !Compile("PSCopyTexels", "ps_5_0", context.blit_copy_texels_shader, errors) ||
      !Compile("PSGammaRampTexels", "ps_5_0", context.blit_gamma_ramp_texels_shader, errors)) {
    rex::corelog::Error("Native renderer: blit shader compile failed: {}", BlobText(errors.Get()));
    return false;
  }
  return CreateBlitRootSignature(context);
}

}  // namespace tw::native
