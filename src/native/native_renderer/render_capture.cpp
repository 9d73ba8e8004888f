/*
 * Stores the latest guest bindings as plain addresses in one shared record, without looking the
 * objects up. Only the viewport is read from guest memory at capture time and converted to host
 * floats; the other setters do one or a few atomic stores. Because there is no lock, a reader may
 * see fields from two different bindings side by side.
 */
#include "render_capture.h"

#include <bit>

#include "../message_budget.h"
#include "guest_memory.h"
#include "process_reset.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

// constinit guarantees initialisation at compile time, so the record is usable before any dynamic
// initialiser runs.
constinit CapturedDrawState captured_state;
const tarnwell::ProcessStateReset reset_captured_state([] { tarnwell::Renew(captured_state); });

constexpr std::uint32_t kViewportRecordSize = 24;
MessageBudget bad_viewport_logs_left{8};

}  // namespace

// Seven separate loads, so the copy can mix two captures if one runs meanwhile.
CapturedViewport CapturedDrawState::Viewport() const {
  return {viewport[0].load(), viewport[1].load(), viewport[2].load(),   viewport[3].load(),
          viewport[4].load(), viewport[5].load(), viewport_valid.load()};
}

CapturedDrawState& CapturedState() { return captured_state; }

void CaptureRenderTarget(std::uint32_t index, std::uint32_t surface) {
  if (index == 0) captured_state.render_target = surface;
}

void CaptureDepthSurface(std::uint32_t surface) { captured_state.depth_surface = surface; }

void CaptureViewport(std::uint32_t record) {
  if (record == 0) {
    captured_state.viewport_valid = false;
    return;
  }
  const std::uint8_t* host = GuestRange(record, kViewportRecordSize);
  if (!host) {
    if (TakeBudget(bad_viewport_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: viewport record {:08X} is outside guest memory - not captured", record);
    }
    // Keeps the previous numbers and the valid flag, unlike a null record, which clears the flag.
    return;
  }
  for (std::uint32_t i = 0; i < 4; ++i) {
    // Goes through a signed integer so that negative origins survive: 0xFFFFFFF0 becomes -16.0,
    // not 4294967280.0.
    captured_state.viewport[i] =
        static_cast<float>(static_cast<std::int32_t>(LoadGuestWord(host + 4 * i)));
  }
  // The depth limits are already floats, so their bits are reinterpreted, not converted:
  // 0x3F800000 gives 1.0.
  captured_state.viewport[4] = std::bit_cast<float>(LoadGuestWord(host + 16));
  captured_state.viewport[5] = std::bit_cast<float>(LoadGuestWord(host + 20));
  captured_state.viewport_valid = true;
}

void CaptureTexture(std::uint32_t stage, std::uint32_t texture) {
  // The bound check keeps an out-of-range stage from writing past the array.
  if (stage < kCapturedTextureStages) captured_state.textures[stage] = texture;
}

void CaptureStreamSource(std::uint32_t stream, std::uint32_t buffer, std::uint32_t offset,
                         std::uint32_t stride) {
  if (stream >= kCapturedStreams) return;
  CapturedStream& captured = captured_state.streams[stream];
  captured.buffer = buffer;
  captured.offset = offset;
  captured.stride = stride;
}

void CaptureIndices(std::uint32_t index_buffer) { captured_state.indices = index_buffer; }

void CaptureVertexDeclaration(std::uint32_t declaration) {
  captured_state.vertex_declaration = declaration;
}

void CaptureVertexShader(std::uint32_t shader) { captured_state.vertex_shader = shader; }

void CapturePixelShader(std::uint32_t shader) { captured_state.pixel_shader = shader; }

std::optional<float> ReadGuestFloat(std::uint32_t address) {
  const std::optional<std::uint32_t> word = ReadGuestWord(address);
  if (!word) return std::nullopt;
  return std::bit_cast<float>(*word);
}

}  // namespace tw::native
