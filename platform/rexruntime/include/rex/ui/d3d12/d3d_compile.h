// The shader compiler on this platform. There is no D3DCompile here: HLSL that a program embeds
// is compiled at build time with d3dcompiler_47 (tools/hlsl_compile, run under Wine), and the
// generated source registers the compiled shaders under their HLSL text. D3DCompile returns the
// registered shader for a known text, entry point and profile, and fails with an error text for
// anything else.
#pragma once

#include <cstddef>
#include <string_view>

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::ui::d3d12 {

struct PrecompiledShader {
  const char* entry_point;
  const char* profile;
  const unsigned char* code;
  std::size_t size;
};

// Registers the shaders compiled from one HLSL text for the life of the process; the text and
// the shaders must outlive it (the generated sources' static data).
class PrecompiledShaderRegistrar {
 public:
  PrecompiledShaderRegistrar(std::string_view source, const PrecompiledShader* shaders,
                             std::size_t count);
};

}  // namespace rex::ui::d3d12

// Shader macros and include handlers are not supported (the build-time compile uses none).
HRESULT WINAPI D3DCompile(const void* source, SIZE_T source_size, const char* source_name,
                          const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                          const char* entry_point, const char* target, UINT flags1, UINT flags2,
                          ID3DBlob** code, ID3DBlob** error_messages);
