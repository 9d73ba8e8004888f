// The dump steps of the swap: the trigger file, the decision, the images of the frame's front
// buffer, resolve targets and render targets, and the files of a dump frame once the GPU has
// finished it.
#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "../native_renderer.h"
#include "dump_images.h"
#include "dump_textures.h"
#include "frame_dump.h"
#include "frame_recording.h"
#include "registry_state.h"
#include "render_context.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

std::uint32_t trigger_frame = 0;
// The dump frame whose images are queued, until their frame list was submitted.
std::optional<std::uint32_t> frame_to_write;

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
    if (texture->array_or_3d) {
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

// Records the swap's images. After the frame was submitted they go on a frame list of their
// own, submitted at once: the images stay as they are until the next frame draws.
void CaptureSwapImages(RenderContext& context, std::uint32_t front_buffer) {
  const bool submitted = !context.frame_open;
  if (!BeginFrame()) return;
  for (const SwapImage& image : SwapImages(front_buffer)) {
    auto state = static_cast<D3D12_RESOURCE_STATES>(*image.state);
    QueueDumpReadback(image.kind, image.address, image.resource, state, image.width, image.height,
                      static_cast<DXGI_FORMAT>(image.format), image.slice, image.slice_count);
    *image.state = state;
  }
  if (submitted) SubmitFrame();
}

// The fence value after which every pending copy is done.
std::uint64_t PendingCopiesFence() {
  std::uint64_t needed = 0;
  for (const PendingReadback& entry : PendingReadbacks()) {
    needed = std::max(needed, entry.fence_value);
  }
  return needed;
}

// Whether every pending copy is on a submitted frame list.
bool PendingCopiesSubmitted(const RenderContext& context) {
  std::uint64_t signalled = 0;
  for (const FrameSlot& slot : context.slots) signalled = std::max(signalled, slot.fence_value);
  return PendingCopiesFence() <= signalled;
}

// Waits until the GPU has finished the pending copies, then writes their files and those of the
// frame's textures, and releases the readback buffers.
void WriteDumpFiles(RenderContext& context, std::uint32_t frame) {
  const std::uint64_t needed = PendingCopiesFence();
  rex::ui::d3d12::WaitForFenceValue(context.fence.Get(), needed);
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

void EndFrameDumps(std::uint32_t frame_number) { EndFrameDumps(frame_number, 0); }

void EndFrameDumps(std::uint32_t frame_number, std::uint32_t front_buffer) {
  RenderContext& context = Context();
  if (frame_number == 0 || !context.ready) return;
  const std::uint32_t frame = frame_number - 1;
  if (const std::uint32_t asked = TakeDumpTrigger(DumpLogsFolder(), frame)) trigger_frame = asked;
  const DumpDecision decision = DecideDump(frame, DumpFrameSetting().load(), trigger_frame);
  if (decision.now) {
    CaptureSwapImages(context, front_buffer);
    frame_to_write = frame;
  }
  if (frame_to_write) {
    // Without images nothing is written, and the texture list waits for the next dump frame.
    if (PendingReadbacks().empty()) {
      frame_to_write.reset();
    } else if (PendingCopiesSubmitted(context)) {
      WriteDumpFiles(context, *frame_to_write);
      frame_to_write.reset();
    }
  } else if (!PendingReadbacks().empty()) {
    ReleasePendingReadbacks(false);
  }
  StartNextDumpFrame(decision.next);
}

}  // namespace tw::native
