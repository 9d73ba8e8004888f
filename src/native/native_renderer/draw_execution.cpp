/*
 * Turns guest draws into commands on the frame's Direct3D 12 list, or drops them with a reason.
 * The entries at the end pack their arguments into a DrawRequest; ExecuteDraw opens the recording
 * scope and times it; RecordDraw does the work. It looks up shaders, declaration and targets,
 * prepares vertices, indices, textures and constants, then sets the state that differs from
 * Bindings() and draws. What the request lacks comes from the captured state and the device block.
 * The draw call follows the last step that can fail, so a skipped draw may leave uploads, barriers
 * or bound targets behind, but no geometry.
 */
#include "draw_execution.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <atomic>

#include "draw_constants.h"
#include "draw_primitives.h"
#include "draw_windows.h"
#include "dump_lines.h"
#include "frame_dump.h"
#include "frame_recording.h"
#include "gpu_marker.h"
#include "guest_memory.h"
#include "pipeline_cache.h"
#include "pipeline_key.h"
#include "registry.h"
#include "render_capture.h"
#include "render_context.h"
#include "render_targets.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "resolved_alias.h"
#include "rex/core_log.h"
#include "root_signature.h"
#include "skip_log.h"
#include "texture_copy.h"
#include "texture_objects.h"
#include "texture_upload.h"

namespace tw::native {
namespace {

// Shared by all textures, so that the numbers of two different textures can be compared with each
// other.
std::atomic<std::uint64_t> content_sequence{0};

// Vertex-fetch slots, whose textures may lie in memory that the page watch cannot cover.
constexpr std::uint32_t kFirstVertexFetchSlot = 16;

// True for a texture that needs the hash test: it has prepared guest data of nonzero size, no page
// watch, and a base in the given range. A base of 0x40000000 qualifies, 0xA0000000 does not.
// Resolve targets are left out because BindTextures does not upload them from guest memory.
bool Unwatchable(const GuestTexture& texture) {
  const std::uint32_t base = texture.info.base_address;
  return !texture.resolve_target && texture.prepared && texture.info.base_size != 0 &&
         !texture.watched && base >= 0x20000000 && base <= 0x9FFFFFFF;
}

// A texture whose memory the page watch cannot cover is hashed per draw; true when it changed.
bool ContentChanged(GuestTexture& texture) {
  // The flag lives in the texture, so the warning comes once per texture and not once per draw.
  if (!texture.unwatchable_warned) {
    texture.unwatchable_warned = true;
    rex::corelog::Warning(
        "Native renderer: vertex texture {:08X} data at {:08X} is not in a physical heap: "
        "hashing it per draw",
        texture.object, texture.info.base_address);
  }
  // The size is tested before it is narrowed to 32 bits, as a larger one would be cut to a wrong,
  // smaller range.
  const std::uint64_t size = texture.info.base_size;
  const std::uint8_t* data =
      size <= UINT32_MAX ? GuestRange(texture.info.base_address, static_cast<std::uint32_t>(size))
                         : nullptr;
  // Unreadable data counts as unchanged: the texture keeps its last upload and its last hash.
  if (!data) return false;
  ++CurrentFrameCounters().vertex_fetch_rehashes;
  const std::uint64_t hash = XXH3_64bits(data, size);
  if (hash == texture.data_hash) return false;
  // Stored at once, so the next draw compares against this content and one change causes one
  // upload.
  texture.data_hash = hash;
  return true;
}

// The dirty flag makes BindTextures upload the texture later in the same pass. The new sequence
// number has to be taken before ResolvedAlias is asked, since it ranks this content against other
// records of the same memory.
void MarkChanged(GuestTexture& texture) {
  texture.dirty = true;
  texture.content_sequence = NextContentSequence();
  ++CurrentFrameCounters().watched_changes;
}

// The views and samplers of the fetch slots that the draw's shaders read and whose fetch
// constants are textures'; the others stay on the null views, and a slot no shader reads is
// neither uploaded nor marked as used (the device block keeps earlier draws' fetch constants).
void BindTextures(RenderContext& context, const DeviceBlockView& device, std::uint32_t slots_read,
                  DrawBindings& bound) {
  CapturedDrawState& captured = CapturedState();
  const DumpFrameState& dump = DumpState();
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  for (std::uint32_t slot = 0; slot < kFetchSlots; ++slot) {
    if ((slots_read & (1u << slot)) == 0) continue;
    // A fetch constant is six words, 24 bytes: slot 2 starts at 0x480 + 48 = 0x4B0.
    const std::uint32_t fetch_offset = kFetchConstantsOffset + 24 * slot;
    // Most slots hold no texture fetch: their other five words are not needed.
    if ((device.Word(fetch_offset) & 3) != 2) continue;
    TextureFetch fetch;
    for (std::uint32_t i = 0; i < 6; ++i) fetch[i] = device.Word(fetch_offset + 4 * i);
    const std::uint32_t object = captured.textures[slot];
    GuestTexture* texture = InitTextureFromFetch(fetch, object);
    // Without a texture the slot gets no entry in bound and stays on the null view; the draw
    // itself goes on.
    if (!texture) {
      ++WindowCounters().zero_texture_binds;
      if (dump.draw_dump) {
        rex::corelog::Info(
            "Native texbind: s{} object {:08X} is a typed fetch constant (base {:08X}) but not a "
            "registered texture: sampled as zeros (draw #{})",
            slot, object, fetch[1] & 0xFFFFF000, dump.draw_line);
      }
      continue;
    }
    // The exchange reads and clears the flag in one step. A CPU write that lands after it sets the
    // flag again and is picked up by the next draw that reads the texture, where a separate load
    // and store could lose it.
    if (texture->invalidated.exchange(false)) {
      MarkChanged(*texture);
      if (dump.draw_dump) {
        rex::corelog::Info(
            "Native texwatch: s{} {:08X} ({} bytes) written by the CPU before draw #{}", slot,
            texture->object, texture->info.base_size, dump.draw_line);
      }
    }
    // The hash is the costly test and so comes last, after the slot range and the cheap field
    // checks.
    if (slot >= kFirstVertexFetchSlot && Unwatchable(*texture) && ContentChanged(*texture)) {
      MarkChanged(*texture);
      if (dump.draw_dump) {
        rex::corelog::Info("Native texwatch: s{} {:08X} ({} bytes) content changed before draw #{}",
                           slot, texture->object, texture->info.base_size, dump.draw_line);
      }
    }
    // From here on, sampled is what the shader reads and may be another record than texture.
    // Upload, barrier, use mark and view index must all go to sampled, while the sampler still
    // comes from this slot's own fetch constant.
    GuestTexture* sampled = texture;
    if (!texture->resolve_target) {
      if (GuestTexture* alias = ResolvedAlias(*texture)) {
        ++CurrentFrameCounters().resolve_aliases;
        sampled = alias;
      }
    }
    // A resolve target is not uploaded even when dirty. A failed upload leaves this one slot on
    // the null view instead of dropping the draw.
    if (sampled->dirty && !sampled->resolve_target && !UploadTexture(*sampled)) {
      ++WindowCounters().upload_failures;
      continue;
    }
    if (!sampled->resource) continue;
    // The state is tracked per texture, so the barrier is recorded once, and later draws that
    // sample the texture in the same state add none.
    if (sampled->state != kSampledTextureState) {
      const D3D12_RESOURCE_BARRIER barrier = rex::ui::d3d12::Transition(
          sampled->resource.Get(), static_cast<D3D12_RESOURCE_STATES>(sampled->state),
          kSampledTextureState);
      list->ResourceBarrier(1, &barrier);
      sampled->state = kSampledTextureState;
    }
    sampled->last_used_frame = RendererFrameNumber().load();
    // Entries are packed without gaps: if slots 3 and 7 are bound, they become entries 0 and 1,
    // and binding.slot keeps the shader's slot number.
    SlotBinding& binding = bound.slots[bound.count++];
    binding.slot = slot;
    // Cube is tested first, because a cube with two or more layers would otherwise land in the 3D
    // table.
    binding.table = sampled->cube          ? DescriptorKind::kTextureCube
                    : sampled->layers >= 2 ? DescriptorKind::kTexture3D
                                           : DescriptorKind::kTexture2D;
    binding.view = sampled->view_index;
    binding.sampler = Samplers().IndexFor(context, SamplerKeyOf(fetch));
  }
}

// Gathers everything the pipeline depends on. A value that changes the pipeline but is missing
// here would let two different draws share one; a needless one would multiply pipelines. Hence the
// masks on the state words: draws that differ only in ignored bits get equal keys.
PipelineKey KeyOf(const DeviceBlockView& device, const GuestShader& vertex_shader,
                  const GuestShader& pixel_shader, const GuestVertexDecl& declaration,
                  const GuestSurface* render_target, const GuestSurface* depth_surface,
                  const Primitive& primitive, const VertexInput& input,
                  const DrawArguments& arguments, bool quad_instanced) {
  PipelineKey key{};
  key.vertex_shader_hash = vertex_shader.hash;
  key.pixel_shader_hash = pixel_shader.hash;
  key.vertex_declaration_hash = declaration.layout_key;
  key.color_format = render_target ? render_target->host_format : 0;
  key.depth_format = depth_surface ? depth_surface->host_format : 0;
  key.blend_control = device.Word(kBlendControlOffset);
  // With no render target the mask is 0 whatever the device block holds, so depth-only draws do
  // not split into several pipelines by a leftover colour mask.
  key.color_write_mask = render_target ? device.Word(kColorMaskOffset) & 0xF : 0;
  key.depth_control = device.Word(kDepthControlOffset) & 0x76;
  key.cull_mode = device.Word(kModeControlOffset) & 0x7;
  key.topology_type = primitive.topology_type;
  key.strip_cut = arguments.strip_cut;
  // The bias depends on the depth format and the target scale, so the same polygon offset can give
  // different keys on different targets.
  const DepthBias bias = DepthBiasFor(device, primitive.triangles, depth_surface,
                                      TargetScale(render_target, depth_surface));
  key.depth_bias = bias.bias;
  key.slope_scaled_depth_bias = bias.slope;
  key.stream_strides[0] = input.strides[0];
  key.stream_strides[1] = input.strides[1];
  key.per_instance = quad_instanced ? 1 : 0;
  key.clip_disable = (device.Word(kClipControlOffset) >> 16) & 1;
  return key;
}

// The draw's work under the recording lock; every way out but the recorded draw is a skip.
void RecordDraw(const DrawRequest& draw) {
  // This way out counts the skip itself and logs no reason; the later ones go through SkipLog.
  if (!InitContext() || !BeginFrame()) {
    ++CurrentFrameCounters().skipped_draws;
    return;
  }
  RenderContext& context = Context();
  CapturedDrawState& captured = CapturedState();
  const std::uint32_t vertex_shader_address = captured.vertex_shader;
  const std::uint32_t pixel_shader_address = captured.pixel_shader;
  GuestShader* vertex_shader = FindShader(vertex_shader_address);
  GuestShader* pixel_shader = FindShader(pixel_shader_address);
  // A shader that is registered but has no entry in the shader cache is skipped like an unknown
  // one, as there is no translated code to draw with.
  if (!vertex_shader || !pixel_shader || !vertex_shader->cache_entry ||
      !pixel_shader->cache_entry) {
    return SkipLog("shader missing", vertex_shader_address, pixel_shader_address);
  }
  const std::uint32_t declaration_address = captured.vertex_declaration;
  GuestVertexDecl* declaration = FindVertexDeclaration(declaration_address);
  if (!declaration) return SkipLog("vertex declaration missing", declaration_address, 0);
  // Must come before the surfaces are read from Bindings() below, which holds the targets as bound
  // by this call.
  if (!BindTargets()) {
    return SkipLog("no render target", captured.render_target, captured.depth_surface);
  }
  BindingState& bindings = Bindings();
  GuestSurface* render_target = bindings.render_target;
  GuestSurface* depth_surface = bindings.depth_surface;
  if (DumpState().draw_dump) DumpDrawHooks(draw, vertex_shader, pixel_shader, declaration);

  const std::optional<Primitive> primitive = PrimitiveOf(draw.primitive);
  if (!primitive) return SkipLog("primitive type unsupported", draw.primitive, 0);
  VertexInput input;
  // A DrawSkip tests true when it carries a reason; the empty one that the helpers return on
  // success lets the draw go on.
  if (const DrawSkip skip =
          PrepareVertexInput(context, draw, StreamsRead(*declaration, *vertex_shader), input)) {
    return SkipLog(skip.reason, skip.a, skip.b);
  }
  // Decided once and handed to the index setup, the draw constants and the pipeline key. All three
  // have to agree, or the shader would read vertices in a layout that the draw was not set up for.
  const bool quad_instanced = IsQuadInstanced(draw, *vertex_shader);
  DrawArguments arguments;
  if (const DrawSkip skip = PrepareIndices(context, draw, quad_instanced, arguments)) {
    return SkipLog(skip.reason, skip.a, skip.b);
  }

  const DeviceBlockView device = CurrentDeviceBlock();
  DrawBindings bound;
  BindTextures(context, device, vertex_shader->texture_slots | pixel_shader->texture_slots, bound);
  // Not initialised here: ResetTextureSlots and PrepareDrawWindows see to the slot tables, and
  // FillDrawConstants to all fields after them. Both parts must be complete before DrawBlocks()
  // compares and uploads the block.
  DrawConstants constants;
  ResetTextureSlots(context.windows, constants);
  const DrawWindows windows = PrepareDrawWindows(context, bound, constants);
  if (!windows.skip.empty()) {
    return SkipLog(windows.skip.c_str(), vertex_shader_address, pixel_shader_address);
  }
  // A split frame's list binds nothing yet; the surfaces were synchronised already.
  if (windows.split && !BindTargets(true)) {
    return SkipLog("no render target", captured.render_target, captured.depth_surface);
  }
  DrawConstantInputs inputs;
  inputs.declaration = declaration;
  inputs.render_target = render_target;
  inputs.depth_surface = depth_surface;
  inputs.viewport = captured.Viewport();
  inputs.quad_instanced = quad_instanced;
  inputs.no_alpha_test = NoAlphaTestSetting().load();
  FillDrawConstants(device, inputs, constants);

  std::uint64_t vertex_constants = 0, pixel_constants = 0;
  if (!ShaderConstants().Upload(context, device, RendererFrameNumber().load(), vertex_constants,
                                pixel_constants)) {
    return SkipLog("upload ring full (constants)", 0, 0);
  }
  const std::optional<std::uint64_t> draw_constants =
      DrawBlocks().Upload(context, RendererFrameNumber().load(), constants);
  if (!draw_constants) return SkipLog("upload ring full (constants)", 0, 0);

  const PipelineKey key = KeyOf(device, *vertex_shader, *pixel_shader, *declaration, render_target,
                                depth_surface, *primitive, input, arguments, quad_instanced);
  ID3D12PipelineState* pipeline = GetPipeline(key, *vertex_shader, *pixel_shader, *declaration);
  if (!pipeline) return SkipLog("pipeline unavailable", 0, 0);

  // Read only now, after PrepareDrawWindows may have split the frame, so that the commands below
  // go to the list the targets were last bound on.
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  if (bindings.pipeline != pipeline) {
    list->SetPipelineState(pipeline);
    bindings.pipeline = pipeline;
  }
  if (!bindings.root_signature_bound) {
    // Setting a root signature can drop the root arguments set before. The remembered tables are
    // therefore cleared to 0, which makes both comparisons below fail and binds the tables anew.
    list->SetGraphicsRootSignature(context.root_signature.Get());
    bindings.root_signature_bound = true;
    bindings.view_table = 0;
    bindings.sampler_table = 0;
  }
  if (bindings.view_table != windows.views.ptr) {
    list->SetGraphicsRootDescriptorTable(kViewTableParameter, windows.views);
    bindings.view_table = windows.views.ptr;
  }
  if (bindings.sampler_table != windows.samplers.ptr) {
    list->SetGraphicsRootDescriptorTable(kSamplerTableParameter, windows.samplers);
    bindings.sampler_table = windows.samplers.ptr;
  }
  // The constant buffers are set for every draw without a comparison. Each address goes to two
  // root parameters, the plain one and its mirror, and the two must stay the same.
  list->SetGraphicsRootConstantBufferView(kVertexConstantsParameter, vertex_constants);
  list->SetGraphicsRootConstantBufferView(kPixelConstantsParameter, pixel_constants);
  list->SetGraphicsRootConstantBufferView(kDrawConstantsParameter, *draw_constants);
  list->SetGraphicsRootConstantBufferView(kVertexConstantsMirrorParameter, vertex_constants);
  list->SetGraphicsRootConstantBufferView(kPixelConstantsMirrorParameter, pixel_constants);
  list->SetGraphicsRootConstantBufferView(kDrawConstantsMirrorParameter, *draw_constants);
  list->IASetPrimitiveTopology(primitive->topology);
  list->IASetVertexBuffers(0, input.view_count, input.views);

  // The text is formatted only when markers are on, which spares ordinary draws the cost. Its
  // number is the count before this draw: after five recorded draws it reads 5.
  if (GpuMarkersSetting().load()) {
    SetGpuMarker(fmt::format("draw {} vs {:016X} ps {:016X} rt {:08X} ds {:08X} prim {}",
                             CurrentFrameCounters().draws, vertex_shader->hash, pixel_shader->hash,
                             captured.render_target.load(), captured.depth_surface.load(),
                             static_cast<unsigned>(primitive->topology))
                     .c_str());
  }
  if (arguments.indexed) {
    list->IASetIndexBuffer(&arguments.index_view);
    list->DrawIndexedInstanced(arguments.count, arguments.instances, arguments.start_index,
                               arguments.base_vertex, arguments.start_instance);
  } else {
    list->DrawInstanced(arguments.count, 1, arguments.start_vertex, 0);
  }
  ++CurrentFrameCounters().draws;
  DrawsThisFrame().fetch_add(1, std::memory_order_relaxed);
  if (DumpState().draw_dump) DumpDrawnTarget(pixel_shader);
  // A draw with the colour mask at 0 leaves the target's colour unchanged, so it must not make the
  // surface look newly written.
  if (render_target && (device.Word(kColorMaskOffset) & 0xF) != 0) {
    render_target->last_write_stamp = NextWriteStamp();
  }
}

}  // namespace

// fetch_add returns the value before the addition, so the first caller gets 1, and two threads
// cannot get the same number.
std::uint64_t NextContentSequence() { return content_sequence.fetch_add(1) + 1; }

// The ticks are read before the scope opens and added after it closes, so the time covers entering
// and leaving the scope, and skipped draws as well.
void ExecuteDraw(const DrawRequest& draw) {
  const std::uint64_t started = HighResolutionTicks();
  {
    RecordScope scope("ExecuteDraw");
    RecordDraw(draw);
  }
  AddCpuTime(started);
}

void OnDrawVertices(std::uint32_t primitive, std::uint32_t start_vertex, std::uint32_t count) {
  DrawRequest draw;
  draw.primitive = primitive;
  draw.start_vertex = start_vertex;
  draw.count = count;
  ExecuteDraw(draw);
}

// The base vertex is signed, as it is added to each index and may shift it downwards.
void OnDrawIndexedVertices(std::uint32_t primitive, std::int32_t base_vertex,
                           std::uint32_t start_index, std::uint32_t count) {
  DrawRequest draw;
  draw.primitive = primitive;
  draw.indexed = true;
  draw.base_vertex = base_vertex;
  draw.start_index = start_index;
  draw.count = count;
  ExecuteDraw(draw);
}

void OnDrawVerticesUP(std::uint32_t primitive, std::uint32_t count, std::uint32_t data,
                      std::uint32_t stride) {
  // A zero address must not get through: PrepareVertexInput takes user_data 0 to mean a draw from
  // the bound streams, and would draw those instead.
  if (count == 0 || data == 0 || stride == 0) return;
  DrawRequest draw;
  draw.primitive = primitive;
  draw.count = count;
  draw.user_data = data;
  draw.user_stride = stride;
  ExecuteDraw(draw);
}

}  // namespace tw::native
