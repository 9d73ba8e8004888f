// The dump steps of the swap: the trigger file, the decision, the images of the frame's front
// buffer, resolve targets and render targets, and the files of a dump frame once the GPU has
// finished it, in the frame's own swap.
#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "../native_renderer.h"
#include "dump_images.h"
#include "dump_textures.h"
#include "frame_dump.h"
#include "frame_recording.h"
#include "gpu_diagnostics.h"
#include "process_reset.h"
#include "registry_state.h"
#include "render_context.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

std::uint32_t trigger_frame = 0;
const tarnwell::ProcessStateReset reset_trigger_frame([] { trigger_frame = 0; });

// One image to capture at the swap; the record's state is updated by the capture.
struct SwapImage {
  const char* kind;
  std::uint32_t address;
  ID3D12Resource* resource;
  std::uint32_t* state;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t format;
  std::uint32_t slice;
  std::uint32_t slice_count;
};

// The front-buffer texture and every resolve target, then every colour surface, with a host
// resource. The records outlive the recording lock that the caller holds.
std::vector<SwapImage> SwapImages(std::uint32_t front_buffer) {
  std::vector<SwapImage> images;
  std::lock_guard lock(RegistryMutex());
  const GuestTexture* front = nullptr;
  if (front_buffer != 0) {
    const auto key = TextureObjects().find(front_buffer);
    if (key != TextureObjects().end()) {
      const auto found = TextureRecords().find(key->second);
      if (found != TextureRecords().end()) front = found->second.get();
    }
  }
  for (auto& [key, texture] : TextureRecords()) {
    if (!texture->resource || (texture.get() != front && !texture->resolve_target)) continue;
    const std::uint32_t width = texture->width * texture->host_scale;
    const std::uint32_t height = texture->height * texture->host_scale;
    const std::uint32_t address = texture->info.base_address;
    if (HostVolume(*texture)) {
      const std::uint32_t slices = std::max(texture->layers, 1u);
      for (std::uint32_t slice = 0; slice < slices; ++slice) {
        images.push_back({"resolve", address, texture->resource.Get(), &texture->state, width,
                          height, texture->host_format, slice, slices});
      }
    } else if (!texture->cube && texture->layers <= 1) {
      images.push_back({texture.get() == front ? "front" : "resolve", address,
                        texture->resource.Get(), &texture->state, width, height,
                        texture->host_format, 0, 1});
    }
  }
  for (auto& [address, surface] : SurfaceRecords()) {
    if (!surface->resource || surface->depth) continue;
    images.push_back({"surface", surface->address, surface->resource.Get(), &surface->state,
                      surface->width * surface->scale, surface->height * surface->scale,
                      surface->host_format, 0, 1});
  }
  return images;
}

// Queues the swap's images on the frame's list, which is still open: its present follows, so they
// show the frame as drawn.
void CaptureSwapImages(std::uint32_t front_buffer) {
  for (const SwapImage& image : SwapImages(front_buffer)) {
    auto state = static_cast<D3D12_RESOURCE_STATES>(*image.state);
    QueueDumpReadback(image.kind, image.address, image.resource, state, image.width, image.height,
                      static_cast<DXGI_FORMAT>(image.format), image.slice, image.slice_count);
    *image.state = state;
  }
}

// Waits until the GPU has finished the frame just submitted, then writes the files of its images
// and of its textures, and releases the readback buffers. After a loss (the frame's signal may
// have failed) or when the GPU does not finish it, nothing tells its images complete: no file is
// written, and the buffers wait for the fence.
void WriteDumpFiles(RenderContext& context, std::uint32_t frame) {
  if (DeviceLost() || !WaitForFence(context, context.next_fence_value.load() - 1)) {
    ReleasePendingReadbacks(false);
    return;
  }
  const std::filesystem::path folder = DumpFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::uint32_t images = WritePendingImages(folder, frame);
  const std::uint32_t textures = WriteTextureDumps(folder, frame);
  rex::corelog::Info("Native renderer: frame {} dumped {} images and {} raw textures to {}", frame,
                     images, textures, folder.string());
  ReleasePendingReadbacks(true);
}

}  // namespace

DumpDecision BeginSwapDumps(std::uint32_t frame, std::uint32_t front_buffer) {
  if (const std::uint32_t asked = TakeDumpTrigger(DumpLogsFolder(), frame)) trigger_frame = asked;
  const DumpDecision decision = DecideDump(frame, DumpFrameSetting().load(), trigger_frame);
  if (decision.now) CaptureSwapImages(front_buffer);
  return decision;
}

void EndSwapDumps(std::uint32_t frame, const DumpDecision& decision) {
  // A dumped frame without images writes nothing, and its texture list waits for the next dump
  // frame; readbacks of a frame that is not dumped are dropped once the GPU is done with them.
  if (!PendingReadbacks().empty()) {
    if (decision.now) {
      WriteDumpFiles(Context(), frame);
    } else {
      ReleasePendingReadbacks(false);
    }
  }
  StartNextDumpFrame(decision.next);
}

}  // namespace tw::native
