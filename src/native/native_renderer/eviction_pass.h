// The frame start's texture eviction: every 30th frame while tw_native_texture_evict is on, the
// host copies of textures not drawn for a while (or the least recently drawn ones while the
// shader view heap is filling up) are dropped; the textures are uploaded again when drawn next.
#pragma once

#include <cstdint>

namespace tw::native {

// Frames between two eviction passes; a pass runs on the frames that are multiples of it.
inline constexpr std::uint32_t kEvictionPeriod = 30;

// Runs the pass when the frame number asks for one. Called by BeginFrame under the recording
// lock; takes the registry mutex for the whole pass and the page-watch mutex inside it.
void RunEvictionPass(std::uint32_t frame);

}  // namespace tw::native
