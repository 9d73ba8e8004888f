/*
 * Records a present in two steps on the open frame list: a blit draws the source into a private
 * scratch target, and a whole-resource copy moves that into the presenter's output. Ahead of the
 * draw, a changed gamma table is converted and uploaded into a small ramp texture, and the blit
 * mode says whether the ramp applies. PresentState carries the textures, their views and their
 * last recorded resource states from one present to the next, so each barrier here has to be
 * matched by an update of the tracked state. Textures are made lazily, and a failed step is tried
 * again on a later present.
 */
#include "present_blit.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "../native_graphics_system.h"
#include "../native_renderer.h"
#include "blit.h"
#include "blit_pso.h"
#include "debug_name.h"
#include "deferred_release.h"
#include "health_messages.h"
#include "message_budget.h"
#include "render_context.h"
#include "renderer_settings.h"
#include "rex/core_log.h"
#include "texture_copy.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::Transition;

// One row of 256 four-byte texels is 1024 bytes, already a multiple of the 256-byte row pitch that
// Direct3D 12 demands of buffer-to-texture copies, so the row needs no padding.
constexpr std::uint32_t kGammaRampPitch = kGammaRampEntries * 4;

// Shared by failed texture creations and mismatched outputs, either of which could otherwise log
// on every present.
MessageBudget present_warning_budget{8};

// The before state must be the one the resource is really in at this point of the list.
// PresentState is not touched, so callers update the tracked state themselves.
void Barrier(ID3D12GraphicsCommandList* list, ID3D12Resource* resource,
             D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
  const D3D12_RESOURCE_BARRIER barrier = Transition(resource, before, after);
  list->ResourceBarrier(1, &barrier);
}

// Returns null on failure. The state passed in is the texture's initial one, and callers must
// store the same value as its tracked state, or the first barrier would name a wrong before state.
ComPtr<ID3D12Resource> CreatePresentTexture(RenderContext& context, const char* name,
                                            std::uint32_t width, std::uint32_t height,
                                            D3D12_RESOURCE_FLAGS flags,
                                            D3D12_RESOURCE_STATES state) {
  const D3D12_HEAP_PROPERTIES heap = rex::ui::d3d12::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::TextureDesc(
      D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1, kPresentFormat, flags);
  D3D12_CLEAR_VALUE clear = {};
  clear.Format = kPresentFormat;
  // Direct3D 12 accepts an optimised clear value only for render targets and depth buffers;
  // passing one for the ramp, which has no such flag, would make its creation fail.
  const bool render_target = (flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) != 0;
  ComPtr<ID3D12Resource> texture;
  const HRESULT result = context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, state, render_target ? &clear : nullptr,
      IID_ID3D12Resource, &texture);
  if (FAILED(result)) {
    if (TakeBudget(present_warning_budget)) {
      rex::corelog::Warning("Native renderer: could not create the {}x{} {} (HRESULT {:08X})",
                            width, height, name, static_cast<std::uint32_t>(result));
    }
    return nullptr;
  }
  SetDebugName(texture.Get(), name);
  return texture;
}

// A whole-resource copy needs an output of the scratch's shape.
bool IsPresentOutput(ID3D12Resource* output, std::uint32_t width, std::uint32_t height) {
  // A missing output is refused silently; only one of the wrong shape is worth a warning.
  if (!output) return false;
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::GetResourceDesc(output);
  const bool matches = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D &&
                       desc.Width == width && desc.Height == height && desc.DepthOrArraySize == 1 &&
                       desc.MipLevels == 1 && desc.Format == kPresentFormat &&
                       desc.SampleDesc.Count == 1;
  if (!matches && TakeBudget(present_warning_budget)) {
    rex::corelog::Warning(
        "Native renderer: the presenter's output is {}x{} format {}, not the {}x{} present in "
        "format {}: not presented",
        desc.Width, desc.Height, static_cast<std::uint32_t>(desc.Format), width, height,
        static_cast<std::uint32_t>(kPresentFormat));
  }
  return matches;
}

// The scratch target of the size with its view. The view index comes first, so that a full
// view heap leaves no scratch behind without a view.
bool EnsureScratch(RenderContext& context, PresentState& state, std::uint32_t width,
                   std::uint32_t height) {
  if (state.scratch_view == kNoDescriptor) {
    state.scratch_view = context.rtv_heap.Allocate();
    if (state.scratch_view == kNoDescriptor) {
      HeapFull("render target view");
      return false;
    }
  }
  if (state.scratch && state.scratch_width == width && state.scratch_height == height) {
    return true;
  }
  // Frames already submitted may still use the old scratch on the GPU, so it goes to the deferred
  // release instead of being dropped here.
  DeferResourceRelease(state.scratch);
  // Cleared before the creation, so that after a failure the recorded size does not describe a
  // texture that is gone.
  state.scratch_width = state.scratch_height = 0;
  state.scratch = CreatePresentTexture(context, "TW1 present scratch", width, height,
                                       D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                       D3D12_RESOURCE_STATE_RENDER_TARGET);
  if (!state.scratch) return false;
  state.scratch_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  // Rewrites the same heap slot for the new texture: going from 1280x720 to 1920x1080 changes the
  // scratch but not the view index. The null description takes the format and the single mip from
  // the resource.
  context.device->CreateRenderTargetView(state.scratch.Get(), nullptr,
                                         context.rtv_heap.CpuHandle(state.scratch_view));
  state.scratch_width = width;
  state.scratch_height = height;
  return true;
}

// Reports failure by leaving gamma_ramp null, which the caller tests; the next call then tries
// again.
void EnsureGammaRamp(RenderContext& context, PresentState& state) {
  if (state.gamma_ramp) return;
  state.gamma_ramp = CreatePresentTexture(context, "TW1 display gamma ramp", kGammaRampEntries, 1,
                                          D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
  if (!state.gamma_ramp) return;
  state.gamma_ramp_state = D3D12_RESOURCE_STATE_COPY_DEST;
  // A new texture holds no table yet. This value makes the caller upload even if the table has not
  // changed since, and keeps the ramp mode off until that upload is recorded.
  state.uploaded_ramp_version = kRampNeverUploaded;
  if (state.gamma_ramp_view == kNoDescriptor) {
    state.gamma_ramp_view = context.view_heap.Allocate();
    if (state.gamma_ramp_view == kNoDescriptor) {
      HeapFull("shader view");
      // The early return at the top takes an existing texture as proof that its view exists too,
      // so a texture without a view must not be kept.
      state.gamma_ramp.Reset();
      return;
    }
  }
  WriteShaderView(context.device.Get(), context.view_heap, state.gamma_ramp.Get(), nullptr,
                  state.gamma_ramp_view);
}

// Copies the table into the ramp through the upload ring; a full ring leaves the ramp as it is.
void UploadGammaRamp(RenderContext& context, PresentState& state,
                     const std::array<std::uint32_t, kGammaRampEntries>& entries,
                     std::uint32_t version) {
  UploadRing& ring = CurrentUploadRing(context);
  // Buffer-to-texture copies need a source offset aligned to 512 bytes, which this constant stands
  // for.
  const auto offset = ring.Allocate(kGammaRampPitch, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  // The uploaded version stays old here, so the next present sees a difference and tries the
  // upload again.
  if (!offset) return;
  std::uint8_t* texels = ring.mapped + *offset;
  for (std::uint32_t i = 0; i < kGammaRampEntries; ++i) {
    const std::uint32_t texel = GammaRampTexel(entries[i]);
    std::memcpy(texels + 4 * i, &texel, 4);
  }
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  ID3D12Resource* ramp = state.gamma_ramp.Get();
  // A ramp that was just created is already a copy destination; one uploaded before was left in
  // the sampled state and has to be brought back.
  if (state.gamma_ramp_state != D3D12_RESOURCE_STATE_COPY_DEST) {
    Barrier(list, ramp, state.gamma_ramp_state, D3D12_RESOURCE_STATE_COPY_DEST);
  }
  RecordTextureCopy(list, ring.resource.Get(), ramp, 0,
                    {*offset, {kPresentFormat, kGammaRampEntries, 1, 1, kGammaRampPitch}});
  Barrier(list, ramp, D3D12_RESOURCE_STATE_COPY_DEST, kSampledTextureState);
  state.gamma_ramp_state = kSampledTextureState;
  // Set only once the copy is on the list, because the version is what stops later presents from
  // uploading the same table again.
  state.uploaded_ramp_version = version;
}

// Brings the ramp up to the game's gamma table; the blit mode that applies it, or 0 while the
// game never changed the table or the ramp could not be made.
std::uint32_t GammaRampMode(RenderContext& context, PresentState& state,
                            NativeGraphicsSystem* graphics) {
  if (graphics) {
    std::array<std::uint32_t, kGammaRampEntries> entries;
    const std::uint32_t version = graphics->CopyGammaLut(entries.data());
    if (version != 0) {
      EnsureGammaRamp(context, state);
      if (state.gamma_ramp && version != state.uploaded_ramp_version) {
        UploadGammaRamp(context, state, entries, version);
      }
    }
  }
  // Tests for some earlier upload, not for the newest one. If version 3 is in the ramp and the
  // ring is full when version 4 arrives, this present still applies version 3.
  const bool ramp_ready = state.gamma_ramp && state.uploaded_ramp_version != kRampNeverUploaded;
  return ramp_ready ? std::uint32_t{kBlitGammaRamp} : 0;
}

}  // namespace

float To7e3(float value) {
  // fmax returns the operand that is a number, which is how NaN becomes 0. The upper limit is 255
  // steps of 1/8, the largest value with 8 significant bits below 32.
  const float v = std::fmin(std::fmax(value, 0.0f), 31.875f);
  // For example 0.1 * 1024 = 102.4 rounds to 102, giving 102/1024 = 0.099609375.
  if (v < 0.125f) return std::nearbyint(v * 1024.0f) / 1024.0f;
  // For example 5.03 has exponent 2, so the step is 2^-5 = 0.03125; 5.03 / 0.03125 = 160.96 rounds
  // to 161, giving 5.03125.
  const float step = std::ldexp(1.0f, std::ilogb(v) - 7);
  return std::nearbyint(v / step) * step;
}

// Swaps the outer channels and leaves green in place: full red 0x3FF00000 becomes 0xC00003FF, and
// full blue 0x000003FF becomes 0xFFF00000. The top two bits set alpha to its maximum.
std::uint32_t GammaRampTexel(std::uint32_t entry) {
  return ((entry >> 20) & 0x3FF) | (((entry >> 10) & 0x3FF) << 10) | ((entry & 0x3FF) << 20) |
         (3u << 30);
}

bool PresentBlit(RenderContext& context, BlitPipelines& pipelines, PresentState& state,
                 NativeGraphicsSystem* graphics, std::uint32_t view_index, ID3D12Resource* output,
                 std::uint32_t width, std::uint32_t height) {
  if (!context.frame_open || !IsPresentOutput(output, width, height)) return false;
  // The mode first: it decides the pipeline, without which nothing is presented.
  std::uint32_t mode = GammaRampSetting().load() ? GammaRampMode(context, state, graphics) : 0;
  // The unknown source size 0 x 0 cannot equal the size of a real output, so the source is then
  // not read texel for texel.
  if (state.source_width == width && state.source_height == height) mode |= kBlitSourceTexels;
  if (!pipelines.Get(context, kPresentFormat, mode) ||
      !EnsureScratch(context, state, width, height)) {
    return false;
  }
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  ID3D12Resource* scratch = state.scratch.Get();
  // The previous present left the scratch as a copy source, while one that EnsureScratch has just
  // made is a render target already and must get no barrier.
  if (state.scratch_state != D3D12_RESOURCE_STATE_RENDER_TARGET) {
    Barrier(list, scratch, state.scratch_state, D3D12_RESOURCE_STATE_RENDER_TARGET);
    state.scratch_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  }
  BlitPso(context, pipelines, state.gamma_ramp_view, view_index,
          context.rtv_heap.CpuHandle(state.scratch_view), kPresentFormat, width, height, mode);
  // A frame that ended on the way (its list could not run) presents nothing.
  if (!context.frame_open) return false;
  Barrier(list, scratch, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  state.scratch_state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  // The output's state is not tracked in PresentState. This barrier and the one after the copy
  // have to mirror each other, so that the next present finds the state it assumes.
  Barrier(list, output, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
  list->CopyResource(output, scratch);
  Barrier(list, output, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  return true;
}

// Runs the present on the process-wide context, pipelines and state. A null graphics system only
// means that no new gamma table is read.
bool PresentBlit(std::uint32_t view_index, ID3D12Resource* guest_output, std::uint32_t width,
                 std::uint32_t height) {
  return PresentBlit(Context(), ProcessBlitPipelines(), ProcessPresentState(),
                     ActiveGraphicsSystem(), view_index, guest_output, width, height);
}

}  // namespace tw::native
