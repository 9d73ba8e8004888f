// The present blit: the renderer's front-buffer texture drawn through the blit shaders into a
// scratch render target of the presenter's output size (with the console's display gamma ramp
// when tw_native_gamma_ramp is on), then copied whole into the presenter's output texture.
#pragma once

#include <cstdint>

#include "com_ptr.h"
#include "descriptor_heap.h"

namespace tw::native {

class BlitPipelines;
class NativeGraphicsSystem;
struct RenderContext;

// The format of the scratch target, the gamma ramp and the presenter's output.
inline constexpr DXGI_FORMAT kPresentFormat = DXGI_FORMAT_R10G10B10A2_UNORM;
inline constexpr std::uint32_t kGammaRampEntries = 256;
// The uploaded ramp version before the first upload.
inline constexpr std::uint32_t kRampNeverUploaded = 0xFFFFFFFF;

// The present's objects, made on first use.
struct PresentState {
  // "TW1 present scratch": the size of the last present, ends every present as a copy source.
  ComPtr<ID3D12Resource> scratch;
  std::uint32_t scratch_width = 0;
  std::uint32_t scratch_height = 0;
  // Its render-target view, taken once and kept when the scratch is made again at a new size.
  std::uint32_t scratch_view = kNoDescriptor;
  D3D12_RESOURCE_STATES scratch_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  // "TW1 display gamma ramp" (256 x 1) and its shader view, which every blit binds as the ramp.
  ComPtr<ID3D12Resource> gamma_ramp;
  std::uint32_t gamma_ramp_view = kNoDescriptor;
  D3D12_RESOURCE_STATES gamma_ramp_state = D3D12_RESOURCE_STATE_COPY_DEST;
  // The gamma table's change counter that the ramp holds.
  std::uint32_t uploaded_ramp_version = kRampNeverUploaded;
  // The size of the texture that the next present reads, set by the swap (0 x 0: unknown). A
  // source of the present's size is read texel for texel (blit mode 16).
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
};

// The process's present objects (file-scope state).
PresentState& ProcessPresentState();

// The value that blit mode 1 writes for a colour channel: clamped to 0..31.875 (NaN gives 0),
// then below 0.125 rounded to a multiple of 2^-10, else to 8 significant bits (the step of
// [2^e, 2^(e+1)) is 2^(e-7)); ties go to the even step.
float To7e3(float value);

// A display gamma table entry (blue in bits 0-9, green 10-19, red 20-29) as the ramp's texel
// (red in bits 0-9, green 10-19, blue 20-29, alpha 3).
std::uint32_t GammaRampTexel(std::uint32_t entry);

// Records on the context's open frame list the present of the source (a view-heap index) into
// the output texture (in the pixel-shader-resource state, where it is left), a width x height
// R10G10B10A2_UNORM 2D texture. With tw_native_gamma_ramp on and a gamma table that the game
// has changed (read from the graphics system, when given), the ramp is applied. True when the
// copy was recorded; false, with nothing recorded, when no frame is open, the output is not of
// that size and format, or the pipeline, the scratch target or its view cannot be made.
// Call under the recording lock.
bool PresentBlit(RenderContext& context, BlitPipelines& pipelines, PresentState& state,
                 NativeGraphicsSystem* graphics, std::uint32_t view_index, ID3D12Resource* output,
                 std::uint32_t width, std::uint32_t height);

}  // namespace tw::native
