// What the game bound last: the capture setters run after the game's own binding functions and
// store the guest addresses (and the viewport) into one record, which the draw, clear and
// resolve paths read when they record. Each field is written whole, without a lock; no reader
// relies on an order between fields.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace tw::native {

inline constexpr std::uint32_t kCapturedTextureStages = 32;
inline constexpr std::uint32_t kCapturedStreams = 2;

struct CapturedStream {
  std::atomic<std::uint32_t> buffer{0};  // the vertex buffer object
  std::atomic<std::uint32_t> offset{0};  // in bytes
  std::atomic<std::uint32_t> stride{0};  // in bytes
};

struct CapturedViewport {
  float x, y, width, height, min_z, max_z;
  bool valid;
};

struct CapturedDrawState {
  std::atomic<std::uint32_t> render_target{0};  // colour target 0
  std::atomic<std::uint32_t> depth_surface{0};
  std::array<std::atomic<std::uint32_t>, kCapturedTextureStages> textures{};
  std::array<CapturedStream, kCapturedStreams> streams{};
  std::atomic<std::uint32_t> indices{0};
  std::atomic<std::uint32_t> vertex_declaration{0};
  std::atomic<std::uint32_t> vertex_shader{0};
  std::atomic<std::uint32_t> pixel_shader{0};
  // X, Y, width, height, MinZ, MaxZ.
  std::array<std::atomic<float>, 6> viewport{0.0f, 0.0f, 1280.0f, 720.0f, 0.0f, 1.0f};
  std::atomic<bool> viewport_valid{false};

  CapturedViewport Viewport() const;
};

// The renderer's one record (file-scope, statically initialised, never reset).
CapturedDrawState& CapturedState();

// Only render target 0 is captured.
void CaptureRenderTarget(std::uint32_t index, std::uint32_t surface);
void CaptureDepthSurface(std::uint32_t surface);
// 0 turns the viewport off and keeps its numbers; a record (24 bytes, big-endian: X, Y, width,
// height as integers, MinZ, MaxZ as floats) is read and turns it on.
void CaptureViewport(std::uint32_t record);
// Stages above 31 and streams above 1 (taken unsigned) are ignored.
void CaptureTexture(std::uint32_t stage, std::uint32_t texture);
void CaptureStreamSource(std::uint32_t stream, std::uint32_t buffer, std::uint32_t offset,
                         std::uint32_t stride);
void CaptureIndices(std::uint32_t index_buffer);
void CaptureVertexDeclaration(std::uint32_t declaration);
void CaptureVertexShader(std::uint32_t shader);
void CapturePixelShader(std::uint32_t shader);

// The big-endian float at a guest address; none when the address is not readable guest memory.
std::optional<float> ReadGuestFloat(std::uint32_t address);

}  // namespace tw::native
