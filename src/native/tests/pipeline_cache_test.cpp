// The pipeline cache: the state a key describes, the input layout completed from the vertex
// shader's fetches, depth biases, and pipelines made on the device from shader code in a loaded
// native shader cache.
#include "native_renderer/pipeline_cache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "context_test_support.h"
#include "device_fault.h"
#include "log_capture.h"
#include "native_renderer/format_tables.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/shader_cache.h"
#include "native_renderer/vertex_declaration.h"
#include "rex/ui/d3d12/d3d_compile.h"
#include "shader_cache_writer.h"

namespace tw::native {

namespace testing {
// The array's size is not known from this declaration, so its length is taken with strlen. The
// `extern` is needed because a const at namespace scope would otherwise be local to its file.
extern const char kPipelineCacheTestHlsl[];
}

namespace {

using rex::test::LogCapture;

// Factor one as source, zero as destination, add: the low half is for colour and the high half is
// the same for alpha. With these the source simply replaces the target.
constexpr std::uint32_t kNoBlending = 0x00010001;

// Describing a key needs no device, so each state is checked on the plain structure. The later
// keys are copies of `plain` with a few fields changed, which ties a difference in the result to
// those fields.
TEST(PipelineStateTest, TheKeysBlendRasterizerAndDepthState) {
  PipelineKey plain;
  plain.blend_control = kNoBlending;
  plain.color_format = DXGI_FORMAT_R8G8B8A8_UNORM;
  plain.color_write_mask = 0xF;
  plain.topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = DescribePipelineState(plain);
  // This is a reference into `desc`, which is assigned again further down. It may be read only up
  // to that point.
  const D3D12_RENDER_TARGET_BLEND_DESC& off = desc.BlendState.RenderTarget[0];
  EXPECT_FALSE(off.BlendEnable);
  EXPECT_EQ(off.SrcBlend, D3D12_BLEND_ONE);
  EXPECT_EQ(off.DestBlend, D3D12_BLEND_ZERO);
  EXPECT_EQ(off.RenderTargetWriteMask, 0xF);
  EXPECT_EQ(desc.NumRenderTargets, 1u);
  EXPECT_EQ(desc.RTVFormats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
  // The key names no depth format, and that alone means there is no depth target.
  EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(desc.RasterizerState.CullMode, D3D12_CULL_MODE_NONE);
  EXPECT_TRUE(desc.RasterizerState.FrontCounterClockwise);
  EXPECT_TRUE(desc.RasterizerState.DepthClipEnable);
  EXPECT_EQ(desc.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
  EXPECT_EQ(desc.SampleMask, 0xFFFFFFFFu);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);

  // Source alpha, inverse source alpha, add; alpha: colour factor 4 (source colour) as source,
  // subtract, 16 (saturate) as destination. Any value but 0x00010001 blends.
  PipelineKey blended = plain;
  // The source factor starts at bit 0, the destination at bit 8, and the alpha source, operation
  // and destination at bits 16, 21 and 24. The value is 0x10240706; the colour operation is left
  // at 0, which is add.
  blended.blend_control = 6 | 7 << 8 | 4 << 16 | 1 << 21 | 16 << 24;
  const D3D12_RENDER_TARGET_BLEND_DESC on =
      DescribePipelineState(blended).BlendState.RenderTarget[0];
  EXPECT_TRUE(on.BlendEnable);
  EXPECT_EQ(on.SrcBlend, D3D12_BLEND_SRC_ALPHA);
  EXPECT_EQ(on.DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(on.BlendOp, D3D12_BLEND_OP_ADD);
  // D3D12 does not accept colour factors in the alpha equation, so source colour has to become
  // source alpha here.
  EXPECT_EQ(on.SrcBlendAlpha, D3D12_BLEND_SRC_ALPHA);
  EXPECT_EQ(on.BlendOpAlpha, D3D12_BLEND_OP_SUBTRACT);
  EXPECT_EQ(on.DestBlendAlpha, D3D12_BLEND_SRC_ALPHA_SAT);
  blended.blend_control = 1 | 1 << 16 | 5 << 21;  // one, zero, add as well, but not the value
  EXPECT_TRUE(DescribePipelineState(blended).BlendState.RenderTarget[0].BlendEnable);

  // The low two bits choose the face and bit 2 turns the winding round. D3D12 has no mode that
  // culls both faces, so 3 gives the same mode as 2. With 4 nothing is culled, but the front face
  // is clockwise.
  const struct {
    std::uint32_t cull;
    D3D12_CULL_MODE mode;
    bool counter_clockwise;
  } culls[] = {
      {1, D3D12_CULL_MODE_FRONT, true},
      {2, D3D12_CULL_MODE_BACK, true},
      {3, D3D12_CULL_MODE_BACK, true},
      {4, D3D12_CULL_MODE_NONE, false},
  };
  for (const auto& c : culls) {
    PipelineKey key = plain;
    key.cull_mode = c.cull;
    desc = DescribePipelineState(key);
    EXPECT_EQ(desc.RasterizerState.CullMode, c.mode) << c.cull;
    EXPECT_EQ(desc.RasterizerState.FrontCounterClockwise, c.counter_clockwise) << c.cull;
  }

  PipelineKey depth = plain;
  // 0x76 is 0x02 for the test, 0x04 for writing and 7 << 4 for the function.
  depth.depth_control = 0x76;  // test, write, function 7 (always)
  desc = DescribePipelineState(depth);
  // The test bit is set, but without a depth format it must not take effect. The same control word
  // enables depth once a format is given below.
  EXPECT_FALSE(desc.DepthStencilState.DepthEnable) << "no depth target";
  depth.depth_format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  depth.depth_bias = -8388608;
  depth.slope_scaled_depth_bias = 0.125f;
  depth.clip_disable = 1;
  depth.strip_cut = 2;
  desc = DescribePipelineState(depth);
  EXPECT_TRUE(desc.DepthStencilState.DepthEnable);
  EXPECT_EQ(desc.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(desc.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_ALWAYS);
  EXPECT_FALSE(desc.DepthStencilState.StencilEnable);
  EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(desc.RasterizerState.DepthBias, -8388608);
  EXPECT_EQ(desc.RasterizerState.SlopeScaledDepthBias, 0.125f);
  EXPECT_FALSE(desc.RasterizerState.DepthClipEnable);
  EXPECT_EQ(desc.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF);
  // 0x12 is 0x02 for the test and 1 << 4 for the function; with 0x04 clear, depth is compared but
  // not written.
  depth.depth_control = 0x12;  // test, no write, less
  desc = DescribePipelineState(depth);
  EXPECT_EQ(desc.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
  EXPECT_EQ(desc.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
}

// A guest offset is a fraction of the depth range and a host bias is a whole number of steps. For
// format 22, -0.5 x 2^24 = -8388608. A tiny positive offset such as 1e-9 comes to 0.017 steps, and
// it becomes the smallest bias instead of vanishing: 1 for format 22 and 8 for format 23.
TEST(PipelineStateTest, DepthBiasesFromGuestOffsets) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::lowest();
  // Format 0x80000017 has 23 in its low bits and is treated as 23, so the high bit plays no part.
  // NaN of either sign gives 0. Offsets beyond the range, infinities included, stop at the limits
  // of the 32-bit integer, since converting such a float directly is undefined in C++.
  const struct {
    float offset;
    std::uint32_t guest_format;
    std::int32_t bias;
  } cases[] = {
      {-0.5f, 22, -8388608},
      {-0.5f, 0x80000017, -8388608},  // 24-bit float depth: 1048576 x 8
      {1e-9f, 22, 1},
      {1e-9f, 23, 8},
      {0.0f, 22, 0},
      {std::nanf(""), 22, 0},
      {-std::nanf(""), 23, 0},
      {1e10f, 22, kMax},
      {-1e10f, 23, kMin},
      {std::numeric_limits<float>::infinity(), 22, kMax},
      {-std::numeric_limits<float>::infinity(), 22, kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DepthBiasOf(c.offset, c.guest_format), c.bias) << c.offset << " " << c.guest_format;
  }
}

// A declaration of POSITION on stream 0, with the nine fill-ins on slot 15.
GuestVertexDecl PositionDeclaration() {
  GuestVertexDecl declaration;
  declaration.elements = {PackedVertexElement::Make(0, 0, 1, 0, kUsagePosition, 0)};
  // The layout and its key are derived from `elements`, so the elements have to be in place before
  // this call.
  BuildInputLayout(declaration);
  return declaration;
}

// Name and index must both match, so TEXCOORD1 is never taken for TEXCOORD0. The result points
// into `layout`, which has to outlive it, and is null if there is no match.
const D3D12_INPUT_ELEMENT_DESC* Element(const std::vector<D3D12_INPUT_ELEMENT_DESC>& layout,
                                        const char* name, UINT index) {
  for (const D3D12_INPUT_ELEMENT_DESC& element : layout) {
    if (std::strcmp(element.SemanticName, name) == 0 && element.SemanticIndex == index) {
      return &element;
    }
  }
  return nullptr;
}

// A fill-in is moved to a real stream only if the shader fetches the same usage and index from
// stream 0 or 1, that stream is bound, and the fetched type has a host format. Otherwise it stays
// on the fill-in slot.
TEST(PipelineStateTest, FillInElementsReadTheStreamsTheVertexShaderFetches) {
  const GuestVertexDecl declaration = PositionDeclaration();
  const struct {
    const char* name;
    // The fields are usage, usage index, stream, type, byte offset and stride.
    VertexFetch fetch;
    // These are the strides of the streams bound at the draw, and 0 means unbound. In the unbound
    // row the fetch itself claims a stride of 16, but the key has 0 for stream 1, and the key
    // decides.
    std::uint32_t stride0, stride1;
    bool redirected;
    DXGI_FORMAT format;
  } cases[] = {
      {"stream 0", {kUsageTexcoord, 0, 0, 1, 8, 16}, 16, 0, true, DXGI_FORMAT_R32G32_FLOAT},
      {"stream 1", {kUsageNormal, 0, 1, 16, 4, 12}, 0, 12, true, DXGI_FORMAT_R16G16B16A16_UINT},
      {"ends at the stride",
       {kUsageTexcoord, 0, 0, 1, 12, 16},
       16,
       0,
       true,
       DXGI_FORMAT_R32G32_FLOAT},
      {"past the stride", {kUsageTexcoord, 0, 0, 1, 13, 16}, 16, 0, false, DXGI_FORMAT_R32_FLOAT},
      {"unbound stream", {kUsageTexcoord, 0, 1, 1, 0, 16}, 16, 0, false, DXGI_FORMAT_R32_FLOAT},
      {"stream 2", {kUsageTexcoord, 0, 2, 1, 0, 16}, 16, 16, false, DXGI_FORMAT_R32_FLOAT},
      {"no host format", {kUsageTexcoord, 0, 0, 14, 0, 16}, 16, 0, false, DXGI_FORMAT_R32_FLOAT},
      {"another index", {kUsageTexcoord, 2, 0, 1, 0, 16}, 16, 0, false, DXGI_FORMAT_R32_FLOAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestShader vertex_shader;
    vertex_shader.fetches = {c.fetch};
    PipelineKey key;
    key.stream_strides[0] = c.stride0;
    key.stream_strides[1] = c.stride1;
    const std::vector<D3D12_INPUT_ELEMENT_DESC> layout =
        CompleteInputLayout(declaration, vertex_shader, key);
    // Completing the layout changes elements in place and adds none, even for a fetch that matches
    // nothing.
    ASSERT_EQ(layout.size(), declaration.layout.size());
    const char* name = c.fetch.usage == kUsageNormal ? "NORMAL" : "TEXCOORD";
    // The lookup is for index 0 in each row. In the row that fetches TEXCOORD2, it shows that
    // TEXCOORD0 is left alone.
    const D3D12_INPUT_ELEMENT_DESC* element = Element(layout, name, 0);
    ASSERT_NE(element, nullptr);
    if (c.redirected) {
      EXPECT_EQ(element->InputSlot, c.fetch.slot);
      EXPECT_EQ(element->AlignedByteOffset, c.fetch.offset);
    } else {
      EXPECT_EQ(element->InputSlot, kFillInSlot);
      EXPECT_EQ(element->AlignedByteOffset, 0u);
    }
    if (c.fetch.usage == kUsageTexcoord) {
      EXPECT_EQ(element->Format, c.format);
    }
    EXPECT_EQ(element->InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
  }

  // Declared elements keep their stream; per-instance drawing makes every element per instance.
  GuestShader vertex_shader;
  // The shader claims to fetch POSITION from stream 1, which is bound, while the declaration puts
  // it on stream 0. The declaration has to win.
  vertex_shader.fetches = {{kUsagePosition, 0, 1, 3, 0, 16}};
  PipelineKey key;
  key.stream_strides[1] = 16;
  key.per_instance = 1;
  const std::vector<D3D12_INPUT_ELEMENT_DESC> layout =
      CompleteInputLayout(declaration, vertex_shader, key);
  EXPECT_EQ(Element(layout, "POSITION", 0)->InputSlot, 0u);
  for (const D3D12_INPUT_ELEMENT_DESC& element : layout) {
    EXPECT_EQ(element.InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA);
    // A step rate of 1 moves each element on once per instance; per-vertex elements would need 0.
    EXPECT_EQ(element.InstanceDataStepRate, 1u);
  }
}

// Pipelines on the device from the test shaders, entered in a native shader cache of their own.
class PipelineCacheTest : public testing::ContextTest {
 protected:
  // Any two distinct values do. Each one ties together the entry in the cache file, the shader
  // record and the pipeline key.
  static constexpr std::uint64_t kVertexKey = 0x1111;
  static constexpr std::uint64_t kPixelKey = 0x2222;

  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
    shader_tools::ShaderCacheFile file;
    file.Add(kVertexKey, Compile("VSMain", "vs_5_0"));
    file.Add(kPixelKey, Compile("PSMain", "ps_5_0"));
    // The entries can be looked up only after the file has been loaded, so the shader records are
    // filled in below this line.
    ASSERT_TRUE(shaders_.LoadBytes(file.Bytes()));
    vertex_shader_.hash = kVertexKey;
    vertex_shader_.cache_entry = shaders_.Find(kVertexKey);
    // TEXCOORD0 at byte 8 of stream 0's 16-byte vertices; TEXCOORD1 is fetched from nowhere.
    vertex_shader_.fetches = {{kUsageTexcoord, 0, 0, 1, 8, 16}};
    pixel_shader_.hash = kPixelKey;
    pixel_shader_.kind = kPixelShader;
    pixel_shader_.cache_entry = shaders_.Find(kPixelKey);
    declaration_ = PositionDeclaration();
    key_.vertex_shader_hash = kVertexKey;
    key_.pixel_shader_hash = kPixelKey;
    key_.vertex_declaration_hash = declaration_.layout_key;
    // This has to match the float target that the drawing test binds, because a D3D12 pipeline is
    // made for one target format.
    key_.color_format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    key_.blend_control = kNoBlending;
    key_.color_write_mask = 0xF;
    key_.topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    key_.stream_strides[0] = 16;
    // The tests count log messages, so whatever the set-up logged is dropped first.
    LogCapture::Get().Clear();
  }

  static std::vector<std::uint8_t> Compile(const char* entry_point, const char* profile) {
    ComPtr<ID3DBlob> code;
    EXPECT_TRUE(SUCCEEDED(D3DCompile(
        testing::kPipelineCacheTestHlsl, std::strlen(testing::kPipelineCacheTestHlsl),
        "pipeline cache", nullptr, nullptr, entry_point, profile, 0, 0, &code, nullptr)));
    // A failed compile is already reported above; the empty result avoids reading through a null
    // blob. EXPECT is used because ASSERT cannot return from a function that has a result.
    if (!code) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
    return {bytes, bytes + code->GetBufferSize()};
  }

  ID3D12PipelineState* Get(const PipelineKey& key) {
    // The key only carries hashes, while the shaders and the declaration come from the fixture. A
    // test that changes a key's hash would have to change the matching record as well.
    return cache_.Get(context_, shaders_, key, vertex_shader_, pixel_shader_, declaration_);
  }

  RenderContext context_;
  ShaderCache shaders_;
  GuestShader vertex_shader_;
  GuestShader pixel_shader_;
  GuestVertexDecl declaration_;
  PipelineKey key_;
  PipelineCache cache_;
};

TEST_F(PipelineCacheTest, APipelineDrawsWithItsRedirectedElementAndZerosOnSlot15) {
  // The counter may already hold pipelines from earlier work, so the tests compare against this
  // value.
  const std::uint32_t created = CurrentFrameCounters().pipelines_created;
  ID3D12PipelineState* pipeline = Get(key_);
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(Get(key_), pipeline) << "a key is made once";
  EXPECT_EQ(cache_.size(), 1u);
  EXPECT_EQ(CurrentFrameCounters().pipelines_created, created + 1);

  // One triangle over the whole target; each vertex: position, then the texture coordinates.
  const float vertices[] = {-1, -1, 0.25f, 0.75f, -1, 3, 0.25f, 0.75f, 3, -1, 0.25f, 0.75f};
  UploadRing& ring = context_.slots[0].upload_ring;
  // Each vertex is four floats, 16 bytes, which is the stride in the key; the texture coordinates
  // start at byte 8, as in the shader's fetch. They are the same at all three corners, so
  // interpolation cannot change the colour.
  const auto offset = ring.Allocate(sizeof(vertices), 16);
  ASSERT_TRUE(offset);
  std::memcpy(ring.mapped + *offset, vertices, sizeof(vertices));
  testing::FloatTarget target = testing::CreateFloatTarget(context_, 1, 1);
  testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList* list) {
    list->SetGraphicsRootSignature(context_.root_signature.Get());
    list->SetPipelineState(pipeline);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const D3D12_VERTEX_BUFFER_VIEW view = {ring.resource->GetGPUVirtualAddress() + *offset,
                                           sizeof(vertices), 16};
    // Only slot 0 gets a view here. No buffer is bound in this function for the fill-ins on slot
    // 15.
    list->IASetVertexBuffers(0, 1, &view);
    testing::BindTarget(list, target);
    list->DrawInstanced(3, 1, 0, 0);
  });
  // 0.25 and 0.75 are in the vertices at bytes 8 to 15, so they show that TEXCOORD0 was redirected
  // to stream 0. The zero belongs to the element left on slot 15. An exact comparison works
  // because the values are exact in binary and the target stores floats without blending.
  EXPECT_EQ(testing::ReadFloatTarget(context_, target),
            (std::vector<float>{0.25f, 0.75f, 0.0f, 1.0f}));
}

TEST_F(PipelineCacheTest, AKeyThatFailedIsNotMadeAgain) {
  const std::uint32_t created = CurrentFrameCounters().pipelines_created;
  {
    // The fault lasts only for this block, so the second request meets a working device and can
    // fail only because the first result was kept.
    testing::DeviceFault fault(device(), &ID3D12Device::CreateGraphicsPipelineState, 1);
    EXPECT_EQ(Get(key_), nullptr);
  }
  EXPECT_EQ(Get(key_), nullptr) << "the device would make it now, but the failure is kept";
  // The counter counts the attempt, not the success: the failed creation adds one and the repeated
  // request adds none.
  EXPECT_EQ(CurrentFrameCounters().pipelines_created, created + 1);
  EXPECT_EQ(LogCapture::Get().Find("PSO creation failed").size(), 1u);
  // 8007000E is the out-of-memory result. The formats are printed as numbers: 2 is
  // DXGI_FORMAT_R32G32B32A32_FLOAT and 0 is the unknown format, for no depth target.
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native renderer: PSO creation failed (hr 8007000E) vs {:016X} ps {:016X} decl {:016X} rt "
      "2 ds 0",
      kVertexKey, kPixelKey, declaration_.layout_key)));

  PipelineKey other = key_;
  // One changed field makes a different key, so the kept failure does not apply to it and a
  // pipeline is made.
  other.color_write_mask = 7;
  EXPECT_NE(Get(other), nullptr);
  EXPECT_EQ(cache_.size(), 2u) << "failed keys count as alive";
}

TEST_F(PipelineCacheTest, AShaderWithoutACacheEntryFailsItsPipelineOnce) {
  // The hash is left as it was and the loaded cache still holds code under it. The pipeline fails
  // all the same, so it is the record's own entry that counts, and no new lookup by hash makes up
  // for it.
  pixel_shader_.cache_entry = nullptr;
  // The address serves to identify the shader in the log message checked below.
  pixel_shader_.address = 0x40002000;
  EXPECT_EQ(Get(key_), nullptr);
  EXPECT_EQ(Get(key_), nullptr);
  // The failure takes a place in the cache like a finished pipeline, which is why the second
  // request logs nothing more.
  EXPECT_EQ(cache_.size(), 1u);
  EXPECT_EQ(LogCapture::Get().Find("has no native shader cache entry").size(), 1u);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer: PSO not created: pixel shader 40002000 has no native shader cache entry"));
}

}  // namespace
}  // namespace tw::native
