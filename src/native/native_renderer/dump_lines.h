// What a dump frame records of its draws: a line for every draw, the detailed state of distinct
// draws with the guest data behind them (device block, vertex shader, buffers), and the textures
// they sample, whose guest data the frame's swap writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "draw_request.h"
#include "guest_records.h"

namespace tw::native {

// ExecuteDraw calls this after BindTargets while DumpState().draw_dump is set; it does the line,
// the detail budget and signature, and adds 1 to the draw counter.
void DumpDrawHooks(const DrawRequest& draw, const GuestShader* vertex_shader,
                   const GuestShader* pixel_shader, const GuestVertexDeclaration* declaration);

// ExecuteDraw calls this once it has recorded the draw, while DumpState().draw_dump is set: for a
// pixel shader that tw_native_dump_ps names, it queues a readback of the bound render target as
// the draw left it, named by the draw's line number.
void DumpDrawnTarget(const GuestShader* pixel_shader);

// Buffer data written per dump frame, and render targets captured after matching draws.
inline constexpr std::uint64_t kDumpBufferBudget = 0x10000000;
inline constexpr std::uint32_t kDumpTargetCaptures = 48;
// Bytes of the guest device block in each draw's "_dev.bin".
inline constexpr std::uint32_t kDumpDeviceBlockBytes = 0x6000;

struct DumpLineState {
  // Guest texture objects the dump frame's draws sampled, without duplicates.
  std::vector<std::uint32_t> textures;
  // Content key of buffer data -> the draw that wrote it, for the frame buffer_frame.
  std::unordered_map<std::uint64_t, std::uint32_t> buffers;
  std::optional<std::uint32_t> buffer_frame;
  std::uint64_t buffer_budget = kDumpBufferBudget;
  // Render targets queued after draws whose pixel shader matched tw_native_dump_ps.
  std::uint32_t target_captures = 0;
};
// File-scope state, guarded by the recording lock.
DumpLineState& DumpLines();

// The key by which a dump frame tells distinct draws apart.
std::uint64_t DumpSignature(const GuestShader* vertex_shader, const GuestShader* pixel_shader,
                            const GuestVertexDeclaration* declaration, std::uint32_t render_target);

// Logs the draw's one-line description and adds the textures it samples to the texture list.
void DumpDrawLine(const DrawRequest& draw, const GuestShader* vertex_shader,
                  const GuestShader* pixel_shader, const GuestVertexDeclaration* declaration,
                  const GuestSurface* render_target);
// Logs the draw's detailed state and writes its device-block, vertex-shader and buffer files.
void DumpDrawState(const DrawRequest& draw, const GuestShader* vertex_shader,
                   const GuestShader* pixel_shader, const GuestVertexDeclaration* declaration,
                   const GuestSurface* render_target);
// Writes a buffer's guest data as "f{frame}_draw{n}_{name}.bin", or a ".ref" naming the earlier
// draw of the frame that wrote the same data.
void DumpBuffer(const std::filesystem::path& folder, GuestBuffer* buffer, const char* name);

}  // namespace tw::native
