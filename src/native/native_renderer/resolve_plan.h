// The decisions of a resolve that need no device: whether the guest asked for part of the
// source only (the renderer always copies the whole surface), the multiplier a destination is
// made at, the blit mode, and the bookkeeping that catches destinations made again and again.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "guest_records.h"

namespace tw::native {

// The source rectangle (x1, y1)-(x2, y2) and the destination point the guest passed; 0 where
// it passed none. Without a rectangle the whole source is resolved.
struct ResolveArea {
  bool has_rect = false;
  std::uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::uint32_t point_x = 0, point_y = 0;
};
// Reads the four big-endian words of the rectangle and the two of the point (0 addresses, and
// ranges outside guest memory, read as zeros).
ResolveArea ReadResolveArea(std::uint32_t rect_address, std::uint32_t point_address);

// Anything but the whole source (or no rectangle) into the top-left corner of level 0.
bool IsPartialResolve(const ResolveArea& area, const GuestSurface* source, std::uint32_t level);

// The multiplier of a resolve destination's host copy: 1 below 128 texels along a side, else
// the effective scale, lowered for a volume texture until its larger side fits in 2048.
std::uint32_t WantedResolveScale(std::uint32_t width, std::uint32_t height, bool volume,
                                 std::uint32_t effective_scale);

// The blit mode bits of a resolve from the source: 7e3 colour quantised (and its alpha
// saturated) as the settings ask, depth read texel by texel.
std::uint32_t ResolveBlitMode(const GuestSurface& source, bool resolve_7e3, bool alpha_7e3);

// How often one destination address had its host copy made again.
struct RecreationRecord {
  std::int64_t last_frame = -1;
  std::uint32_t in_frame = 0;
  std::int64_t window_start = -1;  // the frame that opened the 60-frame window; -1: none
  std::uint32_t in_window = 0;
  bool warned = false;
};
inline constexpr std::uint32_t kRecreationsPerFrameLimit = 3;
inline constexpr std::uint32_t kRecreationsPerWindowLimit = 10;
inline constexpr std::int64_t kRecreationWindowFrames = 60;
// Counts one recreation in the frame; true the first time either count reaches its limit.
bool CountRecreation(RecreationRecord& record, std::uint32_t frame);

// The records by destination guest address, under their own mutex, kept for the run.
struct RecreationRecords {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, RecreationRecord> by_address;
};
RecreationRecords& ResolveRecreations();  // file-scope state

}  // namespace tw::native
