// Writes the stand-in's native shader cache: for each of its shaders, the compiled replacement
// (DXBC from standin_shaders.hlsl, compiled at build time) under the hash of the container the
// stand-in hands to shader creation, flagged quad-instanced where the stand-in's shader is.
//
//   tw_write_standin_shader_cache <out file>
#include <cstdio>
#include <cstring>

#include "rex/ui/d3d12/d3d_compile.h"
#include "shader_cache_writer.h"
#include "standin_shaders.h"

namespace tarnwell_standin {
extern const char kStandinShadersHlsl[];
}

namespace {
// The entry flag that makes the renderer draw a quad list one instance per quad.
constexpr uint32_t kQuadInstanced = 1;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out file>\n", argv[0]);
    return 2;
  }
  tw::shader_tools::ShaderCacheFile file;
  const char* source = tarnwell_standin::kStandinShadersHlsl;
  for (const tarnwell_standin::StandinShader& shader : tarnwell_standin::StandinShaders()) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT result =
        D3DCompile(source, std::strlen(source), "standin_shaders.hlsl", nullptr, nullptr,
                   shader.entry_point, shader.profile, 0, 0, &code, &errors);
    if (FAILED(result) || !code) {
      std::fprintf(stderr, "%s: %s (%s) has no compiled shader: %s\n", argv[0], shader.entry_point,
                   shader.profile,
                   errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
      if (errors) errors->Release();
      return 1;
    }
    const std::vector<uint8_t> container = tarnwell_standin::StandinShaderContainer(shader);
    file.Add(tw::shader_tools::ShaderKey(container),
             {static_cast<const uint8_t*>(code->GetBufferPointer()), code->GetBufferSize()},
             shader.quad_instanced ? kQuadInstanced : 0);
    code->Release();
    if (errors) errors->Release();
  }
  if (!tw::shader_tools::WriteFileBytes(argv[1], file.Bytes())) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
