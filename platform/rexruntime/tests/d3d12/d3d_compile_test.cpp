/*
 * Checks D3DCompile in two ways: which requests it answers with a shader, and whether the shaders
 * it returns really draw. The first test asks for one known entry and profile, then varies the
 * text, entry, profile and macros one at a time and expects a refusal. The second builds a
 * pipeline from the vertex and pixel shaders, draws one triangle into a small texture, copies that
 * to a readback buffer and compares texels. Both go through Compile(), whose blobs the caller
 * releases.
 */
#include "rex/ui/d3d12/d3d_compile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d3d12_test_util.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace rex::ui::d3d12::testing {
// A const array at namespace scope has internal linkage by default, so extern is what ties this
// name to a definition in another source file.
extern const char kTestShadersHlsl[];
}

namespace rex::ui::d3d12 {
namespace {

using testing::kTestShadersHlsl;

// Returns the code blob, which the caller owns, or null on failure. The message goes to error only
// if the call produced one, so otherwise the string keeps its old content.
ID3DBlob* Compile(const std::string& source, const char* entry, const char* target,
                  std::string* error = nullptr) {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT result = D3DCompile(source.data(), source.size(), "test_shaders.hlsl", nullptr, nullptr,
                              entry, target, 0, 0, &code, &errors);
  if (errors) {
    // The text is copied before the release below, which may free the blob's buffer.
    if (error) *error = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  // The result code and the blob must agree: a success without code fails here, and so does a
  // failure that still hands out a blob.
  EXPECT_EQ(SUCCEEDED(result), code != nullptr);
  return code;
}

TEST(D3DCompileTest, ReturnsTheBuildTimeShaderOnlyForItsTextEntryAndProfile) {
  const std::string source = kTestShadersHlsl;
  ID3DBlob* vertex = Compile(source, "VSMain", "vs_5_0");
  ASSERT_NE(vertex, nullptr);
  // Checked fatally first, because the comparison below reads four bytes.
  ASSERT_GE(vertex->GetBufferSize(), 4u);
  EXPECT_EQ(std::memcmp(vertex->GetBufferPointer(), "DXBC", 4), 0);
  vertex->Release();

  // The cases are an existing entry with the wrong profile, an unknown entry, the known text with
  // one added space, and a wholly different text. The space shows that the match is on the exact
  // text. Each message must name its cause and also the source name that Compile() passes.
  struct Case {
    std::string source;
    const char* entry;
    const char* target;
    const char* error_part;
  } cases[] = {
      {source, "PSMain", "vs_5_0", "entry point PSMain with profile vs_5_0"},
      {source, "Missing", "ps_5_0", "entry point Missing"},
      {source + " ", "VSMain", "vs_5_0", "was not compiled at build time"},
      {"float4 main() : SV_Target { return 0; }", "main", "ps_5_0", "HLSL text"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Compile(c.source, c.entry, c.target, &error), nullptr) << c.entry;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_NE(error.find("test_shaders.hlsl"), std::string::npos) << error;
  }

  // The null pair ends the macro list. Entry and profile are the ones that succeeded above, so the
  // refusal comes from this call's other arguments; the error blob is optional and left out here.
  D3D_SHADER_MACRO defines[] = {{"X", "1"}, {nullptr, nullptr}};
  ID3DBlob* code = nullptr;
  EXPECT_EQ(D3DCompile(source.data(), source.size(), nullptr, defines, nullptr, "VSMain", "vs_5_0",
                       0, 0, &code, nullptr),
            E_FAIL);
  EXPECT_EQ(code, nullptr);
}

TEST(D3DCompileTest, TheCompiledShadersDrawOnTheDevice) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  ID3D12Device* device = provider->GetDevice();
  const std::string source = kTestShadersHlsl;
  ID3DBlob* vertex = Compile(source, "VSMain", "vs_5_0");
  ID3DBlob* pixel = Compile(source, "PSMain", "ps_5_0");
  ASSERT_TRUE(vertex && pixel);

  // An empty root signature: the shaders get no resources, and without the input-layout flag no
  // vertex buffers either. The vertex shader must therefore make its positions by itself.
  D3D12_ROOT_SIGNATURE_DESC root_desc = {};
  ID3DBlob* serialized = nullptr;
  ASSERT_D3D_OK(
      D3D12SerializeRootSignature(&root_desc, D3D_ROOT_SIGNATURE_VERSION_1, &serialized, nullptr));
  ID3D12RootSignature* root = nullptr;
  ASSERT_D3D_OK(device->CreateRootSignature(0, serialized->GetBufferPointer(),
                                            serialized->GetBufferSize(), IID_ID3D12RootSignature,
                                            reinterpret_cast<void**>(&root)));
  serialized->Release();

  const D3D12_GRAPHICS_PIPELINE_STATE_DESC pso_desc =
      TrianglePipelineDesc(root, vertex, pixel, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D12PipelineState* pipeline = nullptr;
  ASSERT_D3D_OK(device->CreateGraphicsPipelineState(&pso_desc, IID_ID3D12PipelineState,
                                                    reinterpret_cast<void**>(&pipeline)));

  constexpr UINT kSize = 16;
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, kSize, kSize, 1, 1,
                  DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  ID3D12Resource* target = nullptr;
  // Created as a render target, so the draw needs no barrier before it. Nothing clears the
  // texture, so the texels checked later get their colour from the draw alone.
  ASSERT_D3D_OK(device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
      IID_ID3D12Resource, reinterpret_cast<void**>(&target)));
  const D3D12_HEAP_PROPERTIES readback_heap = HeapProperties(D3D12_HEAP_TYPE_READBACK);
  // Rows in a copy buffer must start at multiples of 256 bytes. A row here has 16 * 4 = 64 bytes
  // of texels and is padded to 256, so 16 rows take 4096 bytes.
  const D3D12_RESOURCE_DESC buffer = BufferDesc(256 * kSize);
  ID3D12Resource* readback = nullptr;
  ASSERT_D3D_OK(device->CreateCommittedResource(
      &readback_heap, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_ID3D12Resource, reinterpret_cast<void**>(&readback)));

  // Declared after the provider, so it is destroyed before it.
  testing::CommandRecorder recorder(*provider);
  testing::RenderTargetView view(device, target);
  ID3D12GraphicsCommandList* list = recorder.list();
  D3D12_CPU_DESCRIPTOR_HANDLE rtv = view.handle();
  list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  D3D12_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
  // Direct3D 12 always applies the scissor test, and a fresh list has an empty rectangle; without
  // this one nothing would be drawn.
  D3D12_RECT scissor = {0, 0, kSize, kSize};
  list->RSSetViewports(1, &viewport);
  list->RSSetScissorRects(1, &scissor);
  list->SetPipelineState(pipeline);
  list->SetGraphicsRootSignature(root);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  list->DrawInstanced(3, 1, 0, 0);
  // The copy may read the texture only in the copy-source state. The barrier also makes the draw's
  // writes finish first.
  D3D12_RESOURCE_BARRIER to_copy =
      Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &to_copy);
  D3D12_TEXTURE_COPY_LOCATION from = {};
  from.pResource = target;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  D3D12_TEXTURE_COPY_LOCATION to = {};
  to.pResource = readback;
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, 1, 256};
  list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  recorder.SubmitAndWait();

  void* mapped = nullptr;
  ASSERT_D3D_OK(readback->Map(0, nullptr, &mapped));
  const auto* bytes = static_cast<const std::uint8_t*>(mapped);
  // Samples 0, 8 and 15 on both axes: corners, edge middles and centre, so the triangle must cover
  // the whole target. The last texel lies at 15 * 256 + 15 * 4 = 3900.
  for (UINT y : {0u, kSize / 2, kSize - 1}) {
    for (UINT x : {0u, kSize / 2, kSize - 1}) {
      const std::uint8_t* texel = bytes + y * 256 + x * 4;
      EXPECT_EQ(texel[0], 255) << x << "," << y;
      // Green and blue may differ by one step, which leaves room for rounding from float to 8
      // bits; 0 and 1 convert exactly, so red and alpha are compared strictly.
      EXPECT_NEAR(texel[1], 128, 1);
      EXPECT_NEAR(texel[2], 64, 1);
      EXPECT_EQ(texel[3], 255);
    }
  }
  readback->Unmap(0, nullptr);
  readback->Release();
  target->Release();
  pipeline->Release();
  root->Release();
  pixel->Release();
  vertex->Release();
}

}  // namespace
}  // namespace rex::ui::d3d12
