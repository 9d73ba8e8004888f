// The renderer's health messages: a full descriptor heap, a host resource that could not be
// created, a 3D texture kept at a lower multiplier; and the per-object throttle behind the last
// two. The counters still count whatever the budgets and the log level let through.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace tw::native {

struct MessageThrottle {
  std::uint32_t per_key_limit = 2;
  std::uint32_t key_capacity = 256;
  // Every refused message; never reset.
  std::uint64_t suppressed = 0;
  std::unordered_map<std::uint64_t, std::uint32_t> counts;
};

// Guards the health counters of RendererCounters and the throttle.
std::mutex& HealthLock();
// The renderer's throttle (file-scope state).
MessageThrottle& HealthThrottle();

// Whether a message for the key may be logged; *last (when given) says whether it is the key's
// final one. The caller holds the health lock.
bool ThrottleAllows(MessageThrottle& throttle, std::uint64_t key, bool* last);

// "shader view", "render target view", "depth stencil view": the first 8 calls of the run log.
void HeapFull(std::string_view kind);

// A host resource of a guest object ("texture", "surface") was not created.
void HealthCreateFailed(std::string_view kind, std::uint32_t guest_address, bool is_3d,
                        std::uint32_t width, std::uint32_t height, std::uint32_t depth_or_array,
                        std::uint32_t host_width, std::uint32_t host_height,
                        std::uint32_t dxgi_format, std::int32_t result, bool retrying);

// A 3D texture is kept at a lower multiplier than tw_native_scale asks for.
void HealthScaleCapped(std::uint32_t guest_address, std::uint32_t width, std::uint32_t height,
                       std::uint32_t depth, std::uint32_t kept_scale,
                       std::uint32_t requested_scale);

}  // namespace tw::native
