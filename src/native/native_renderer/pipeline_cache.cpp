/*
 * Turns a pipeline key into a Direct3D 12 pipeline and remembers the result. A lookup that misses
 * resolves both shaders' code, completes the input layout, translates the key's guest state and
 * asks the device for the pipeline; the outcome is stored under the key, null included. On a hit
 * only the key is used, so callers must pass the shaders and declaration whose hashes the key
 * holds. The translation helpers map every guest code to a valid host value, so odd guest state
 * still yields a usable description.
 */
#include "pipeline_cache.h"

#include <cstring>
#include <span>

#include "../message_budget.h"
#include "format_tables.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "shader_cache.h"
#include "vertex_declaration.h"

namespace tw::native {
namespace {

// Source one, destination zero, add, for colour and alpha: the blend control of no blending.
constexpr std::uint32_t kNoBlending = 0x00010001;

// Codes 12 to 15 fold into two host factors, because both pairs use the one blend constant. The
// default is needed since 0 is not a valid D3D12_BLEND value.
D3D12_BLEND BlendFactor(std::uint32_t guest) {
  switch (guest) {
    case 0:
      return D3D12_BLEND_ZERO;
    case 4:
      return D3D12_BLEND_SRC_COLOR;
    case 5:
      return D3D12_BLEND_INV_SRC_COLOR;
    case 6:
      return D3D12_BLEND_SRC_ALPHA;
    case 7:
      return D3D12_BLEND_INV_SRC_ALPHA;
    case 8:
      return D3D12_BLEND_DEST_COLOR;
    case 9:
      return D3D12_BLEND_INV_DEST_COLOR;
    case 10:
      return D3D12_BLEND_DEST_ALPHA;
    case 11:
      return D3D12_BLEND_INV_DEST_ALPHA;
    case 12:
    case 14:
      return D3D12_BLEND_BLEND_FACTOR;
    case 13:
    case 15:
      return D3D12_BLEND_INV_BLEND_FACTOR;
    case 16:
      return D3D12_BLEND_SRC_ALPHA_SAT;
    default:  // 1 to 3, and above 16
      return D3D12_BLEND_ONE;
  }
}

// Alpha blending cannot name colour factors: each becomes its alpha counterpart.
D3D12_BLEND AlphaBlendFactor(std::uint32_t guest) {
  // The device refuses colour factors in the alpha fields, so passing them through would make the
  // whole pipeline fail.
  switch (const D3D12_BLEND factor = BlendFactor(guest)) {
    case D3D12_BLEND_SRC_COLOR:
      return D3D12_BLEND_SRC_ALPHA;
    case D3D12_BLEND_INV_SRC_COLOR:
      return D3D12_BLEND_INV_SRC_ALPHA;
    case D3D12_BLEND_DEST_COLOR:
      return D3D12_BLEND_DEST_ALPHA;
    case D3D12_BLEND_INV_DEST_COLOR:
      return D3D12_BLEND_INV_DEST_ALPHA;
    default:
      return factor;
  }
}

D3D12_BLEND_OP BlendOperation(std::uint32_t guest) {
  switch (guest) {
    case 1:
      return D3D12_BLEND_OP_SUBTRACT;
    case 2:
      return D3D12_BLEND_OP_MIN;
    case 3:
      return D3D12_BLEND_OP_MAX;
    case 4:
      return D3D12_BLEND_OP_REV_SUBTRACT;
    default:  // 0, 5 to 7
      return D3D12_BLEND_OP_ADD;
  }
}

// The low half of the control word describes colour and the high half alpha, each with the source
// in bits 0 to 4, the operation in bits 5 to 7 and the destination in bits 8 to 12. 0x07060706
// thus reads as source 6, operation 0, destination 7: source alpha, add, inverse source alpha, for
// both halves.
D3D12_RENDER_TARGET_BLEND_DESC BlendOf(const PipelineKey& key) {
  const std::uint32_t control = key.blend_control;
  D3D12_RENDER_TARGET_BLEND_DESC blend = {};
  blend.BlendEnable = control != kNoBlending;
  blend.SrcBlend = BlendFactor(control & 0x1F);
  blend.BlendOp = BlendOperation((control >> 5) & 7);
  blend.DestBlend = BlendFactor((control >> 8) & 0x1F);
  blend.SrcBlendAlpha = AlphaBlendFactor((control >> 16) & 0x1F);
  blend.BlendOpAlpha = BlendOperation((control >> 21) & 7);
  blend.DestBlendAlpha = AlphaBlendFactor((control >> 24) & 0x1F);
  blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  blend.RenderTargetWriteMask = static_cast<UINT8>(key.color_write_mask);
  return blend;
}

D3D12_CULL_MODE CullModeOf(std::uint32_t cull_bits) {
  // Tested first, so back culling wins when both bits are set; the host has no mode that culls
  // both faces.
  if (cull_bits & 2) return D3D12_CULL_MODE_BACK;
  if (cull_bits & 1) return D3D12_CULL_MODE_FRONT;
  return D3D12_CULL_MODE_NONE;
}

D3D12_INDEX_BUFFER_STRIP_CUT_VALUE StripCutOf(std::uint32_t strip_cut) {
  switch (strip_cut) {
    case 1:
      return D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF;
    case 2:
      return D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF;
    default:
      return D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  }
}

// Points a slot-15 element at the stream that the vertex shader's fetch of its semantic reads.
void RedirectFillIn(D3D12_INPUT_ELEMENT_DESC& element, const GuestShader& vertex_shader,
                    const PipelineKey& key) {
  // The first fetch with the same semantic name and index decides. If it cannot be used, the
  // search stops and the element stays as it was, even if a later fetch would match as well.
  for (const VertexFetch& fetch : vertex_shader.fetches) {
    const char* name = UsageName(fetch.usage);
    // A usage without a semantic name gives null, which must not reach strcmp.
    if (!name || std::strcmp(name, element.SemanticName) != 0 ||
        fetch.usage_index != element.SemanticIndex) {
      continue;
    }
    // The key records strides for streams 0 and 1 only, so this check also guards the array index
    // on the next line.
    if (fetch.slot > 1) return;
    const std::uint32_t stride = key.stream_strides[fetch.slot];
    const std::uint32_t format = VertexFormatToDxgi(fetch.type_index, fetch.usage);
    // A stride of 0 never qualifies. With a stride of 16, offset 12 passes and offset 13 does not;
    // the 64-bit sum keeps a huge offset from wrapping into range.
    if (stride == 0 || std::uint64_t{fetch.offset} + 4 > stride || format == 0) return;
    element.Format = static_cast<DXGI_FORMAT>(format);
    element.InputSlot = fetch.slot;
    element.AlignedByteOffset = fetch.offset;
    return;
  }
}

ComPtr<ID3D12PipelineState> CreatePipeline(RenderContext& context, const ShaderCache& shaders,
                                           const PipelineKey& key, const GuestShader& vertex_shader,
                                           const GuestShader& pixel_shader,
                                           const GuestVertexDecl& declaration) {
  // Both entries are dereferenced below, so a missing one ends the attempt here. The budget limits
  // only the log message: the result is null whether or not it is spent.
  if (!vertex_shader.cache_entry || !pixel_shader.cache_entry) {
    if (TakeBudget(WarningBudget())) {
      rex::corelog::Error(
          "Native renderer: PSO not created: {} shader {:08X} has no native shader cache entry "
          "(vs {:016X} ps {:016X} decl {:016X})",
          vertex_shader.cache_entry ? "pixel" : "vertex",
          vertex_shader.cache_entry ? pixel_shader.address : vertex_shader.address,
          key.vertex_shader_hash, key.pixel_shader_hash, key.vertex_declaration_hash);
    }
    return nullptr;
  }
  const std::span<const std::uint8_t> vertex_code = shaders.Code(*vertex_shader.cache_entry);
  const std::span<const std::uint8_t> pixel_code = shaders.Code(*pixel_shader.cache_entry);
  // The description holds bare pointers to this vector and to the shader code, so the vector must
  // live until the creation call returns.
  const std::vector<D3D12_INPUT_ELEMENT_DESC> layout =
      CompleteInputLayout(declaration, vertex_shader, key);
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = DescribePipelineState(key);
  desc.pRootSignature = context.root_signature.Get();
  desc.VS = {vertex_code.data(), vertex_code.size()};
  desc.PS = {pixel_code.data(), pixel_code.size()};
  desc.InputLayout = {layout.data(), static_cast<UINT>(layout.size())};
  ComPtr<ID3D12PipelineState> pipeline;
  const HRESULT result =
      context.device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, &pipeline);
  if (FAILED(result)) {
    if (TakeBudget(WarningBudget())) {
      rex::corelog::Error(
          "Native renderer: PSO creation failed (hr {:08X}) vs {:016X} ps {:016X} decl {:016X} rt "
          "{} ds {}",
          static_cast<std::uint32_t>(result), key.vertex_shader_hash, key.pixel_shader_hash,
          key.vertex_declaration_hash, key.color_format, key.depth_format);
    }
    return nullptr;
  }
  return pipeline;
}

}  // namespace

std::vector<D3D12_INPUT_ELEMENT_DESC> CompleteInputLayout(const GuestVertexDecl& declaration,
                                                          const GuestShader& vertex_shader,
                                                          const PipelineKey& key) {
  // Works on a copy, because the same declaration can serve several keys whose strides or
  // per-instance flag differ.
  std::vector<D3D12_INPUT_ELEMENT_DESC> layout = declaration.layout;
  for (D3D12_INPUT_ELEMENT_DESC& element : layout) {
    if (element.InputSlot == kFillInSlot) RedirectFillIn(element, vertex_shader, key);
    // Applies to elements still on slot 15 too, so all elements advance per instance.
    if (key.per_instance) {
      element.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
      element.InstanceDataStepRate = 1;
    }
  }
  return layout;
}

D3D12_GRAPHICS_PIPELINE_STATE_DESC DescribePipelineState(const PipelineKey& key) {
  // Zeroing first leaves stencil, alpha to coverage and independent blending off, so only the
  // fields set below differ from zero.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.BlendState.RenderTarget[0] = BlendOf(key);
  // A mask of 0 would discard every sample and nothing would be drawn.
  desc.SampleMask = 0xFFFFFFFF;

  D3D12_RASTERIZER_DESC& rasterizer = desc.RasterizerState;
  rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
  // A cull mode of 6, for example, culls back faces (bit 1) and takes clockwise triangles as front
  // faces (bit 2).
  rasterizer.CullMode = CullModeOf(key.cull_mode & 3);
  rasterizer.FrontCounterClockwise = (key.cull_mode & 4) == 0;
  rasterizer.DepthBias = key.depth_bias;
  rasterizer.SlopeScaledDepthBias = key.slope_scaled_depth_bias;
  rasterizer.DepthClipEnable = key.clip_disable == 0;

  D3D12_DEPTH_STENCIL_DESC& depth = desc.DepthStencilState;
  // Without a depth format the test is forced off whatever the control bits say. Depth writes then
  // stop as well, since Direct3D 12 ignores the write mask while depth is disabled.
  depth.DepthEnable = (key.depth_control & 2) != 0 && key.depth_format != 0;
  depth.DepthWriteMask =
      (key.depth_control & 4) ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
  // Guest functions run from 0 to 7 and the host's from 1 to 8 in the same order. A depth control
  // of 0x36 sets test and write with function 3, which becomes 4, less or equal.
  depth.DepthFunc = static_cast<D3D12_COMPARISON_FUNC>(((key.depth_control >> 4) & 7) + 1);

  desc.IBStripCutValue = StripCutOf(key.strip_cut);
  desc.PrimitiveTopologyType = static_cast<D3D12_PRIMITIVE_TOPOLOGY_TYPE>(key.topology_type);
  // Target count and format come from the same field, so a key without a colour target gives no
  // targets and an unknown format.
  desc.NumRenderTargets = key.color_format != 0 ? 1 : 0;
  desc.RTVFormats[0] = static_cast<DXGI_FORMAT>(key.color_format);
  desc.DSVFormat = static_cast<DXGI_FORMAT>(key.depth_format);
  desc.SampleDesc = {1, 0};
  return desc;
}

ID3D12PipelineState* PipelineCache::Get(RenderContext& context, const ShaderCache& shaders,
                                        const PipelineKey& key, const GuestShader& vertex_shader,
                                        const GuestShader& pixel_shader,
                                        const GuestVertexDecl& declaration) {
  // The stored pointer may be null. That is returned as it is, so a failed key costs one creation
  // attempt and not one per draw.
  if (const auto found = pipelines_.find(key); found != pipelines_.end()) {
    return found->second.Get();
  }
  ComPtr<ID3D12PipelineState> pipeline =
      CreatePipeline(context, shaders, key, vertex_shader, pixel_shader, declaration);
  ++CurrentFrameCounters().pipelines_created;
  // The map keeps the owning reference and the caller gets a bare pointer. It remains valid while
  // the cache lives, as the class removes no entries.
  return pipelines_.emplace(key, std::move(pipeline)).first->second.Get();
}

ID3D12PipelineState* GetPipeline(const PipelineKey& key, const GuestShader& vertex_shader,
                                 const GuestShader& pixel_shader,
                                 const GuestVertexDecl& declaration) {
  return Pipelines().Get(Context(), NativeShaderCache(), key, vertex_shader, pixel_shader,
                         declaration);
}

}  // namespace tw::native
