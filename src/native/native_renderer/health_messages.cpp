/*
 * Logs full descriptor heaps, failed host resource creations and capped 3D textures, with a limit
 * on repeats. HeapFull counts its calls in an atomic and takes no lock. The two other reports take
 * the health lock themselves, so a caller must not hold it; they raise a window counter, then ask
 * the shared throttle and the log level before they format a message.
 */
#include "health_messages.h"

#include <atomic>
#include <string>

#include "process_reset.h"
#include "renderer_counters.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

// Calls of HeapFull in the whole run; the first 8 log.
std::atomic<std::uint32_t> heap_full_calls{0};
const tarnwell::ProcessStateReset reset_heap_full_calls([] { heap_full_calls.store(0); });
constexpr std::uint32_t kHeapFullMessages = 8;

constexpr std::uint32_t k3dSideLimit = 2048;
constexpr std::uint32_t k2dSideLimit = 16384;
constexpr std::uint32_t kArraySliceLimit = 2048;

bool LoggerAdmits(spdlog::level::level_enum level) {
  spdlog::logger* logger = rex::GetLoggerRaw(rex::corelog::Category());
  return logger && logger->should_log(level);
}

const char* ReasonOfResult(std::uint32_t result) {
  switch (result) {
    case 0x8007000E:
      return "out of video memory";
    case 0x80070057:
      return "the driver rejected the format / size / flags combination";
    case 0x887A0005:
      return "the GPU device was lost";
    default:
      return "unknown reason (see the HRESULT)";
  }
}

}  // namespace

// With the default limit of 2, a key's first call returns true with *last false, its second true
// with *last true, and later ones are refused. Once key_capacity keys are held, new keys are
// refused while known ones keep their remaining budget. A refusal leaves *last untouched, so the
// caller must initialise it.
bool ThrottleAllows(MessageThrottle& throttle, std::uint64_t key, bool* last) {
  auto found = throttle.counts.find(key);
  if (found == throttle.counts.end()) {
    if (throttle.counts.size() >= throttle.key_capacity) {
      ++throttle.suppressed;
      return false;
    }
    found = throttle.counts.emplace(key, 0).first;
  }
  if (found->second < throttle.per_key_limit) {
    ++found->second;
    if (last) *last = found->second == throttle.per_key_limit;
    return true;
  }
  ++throttle.suppressed;
  return false;
}

void HeapFull(std::string_view kind) {
  // fetch_add returns the count before this call, so the values 0 to 7 log.
  if (heap_full_calls.fetch_add(1) >= kHeapFullMessages) return;
  rex::corelog::Error("Native renderer: {} descriptor heap full, the object is not drawn", kind);
}

void HealthCreateFailed(std::string_view kind, std::uint32_t guest_address, bool is_3d,
                        std::uint32_t width, std::uint32_t height, std::uint32_t depth_or_array,
                        std::uint32_t host_width, std::uint32_t host_height,
                        std::uint32_t dxgi_format, std::int32_t result, bool retrying) {
  std::lock_guard lock(HealthLock());
  RendererCounters& counters = WindowCounters();
  counters.create_failures.fetch_add(1);
  if (retrying) counters.fallbacks_1x.fetch_add(1);
  const std::int8_t first_letter = kind.empty() ? 0 : static_cast<std::int8_t>(kind.front());
  // The kind's first letter sits above the 32-bit address, so a texture (0x74) and a surface
  // (0x73) at one address have separate budgets.
  const std::uint64_t key =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(first_letter)) << 32 | guest_address;
  bool last = false;
  // The throttle is asked before the log level, so a message the logger then drops still uses up
  // budget.
  if (!ThrottleAllows(HealthThrottle(), key, &last)) return;
  if (!LoggerAdmits(spdlog::level::err)) return;
  const std::uint32_t code = static_cast<std::uint32_t>(result);
  const char* reason = nullptr;
  std::string suffix;
  if (is_3d) {
    // Compares the host size, which includes the multiplier: 1024 texels at 3x are 3072 and over
    // the limit. A size reason found here takes precedence over the one derived from the HRESULT.
    if (depth_or_array > k3dSideLimit || host_width > k3dSideLimit || host_height > k3dSideLimit) {
      reason = "larger than the D3D12 3D texture limit (2048 per side)";
    }
    suffix = fmt::format(" x{} (3D)", depth_or_array);
  } else if (host_width > k2dSideLimit || host_height > k2dSideLimit) {
    reason = "larger than the D3D12 2D texture limit (16384 per side)";
  } else if (depth_or_array > kArraySliceLimit) {
    reason = "more array slices than D3D12 allows (2048)";
  }
  if (!reason) reason = ReasonOfResult(code);
  rex::corelog::Error(
      "Native renderer health: {} {:08X} {}x{}{} (host {}x{}) format {} not created: HRESULT "
      "{:08X}, {}{}{}",
      kind, guest_address, width, height, suffix, host_width, host_height, dxgi_format, code,
      reason, retrying ? "; retrying at 1x" : "",
      last ? " (further messages for it suppressed)" : "");
}

void HealthScaleCapped(std::uint32_t guest_address, std::uint32_t width, std::uint32_t height,
                       std::uint32_t depth, std::uint32_t kept_scale,
                       std::uint32_t requested_scale) {
  std::lock_guard lock(HealthLock());
  WindowCounters().scale_capped_3d.fetch_add(1);
  // 0x43 differs from the first letters of "texture" and "surface", so a cap notice does not use
  // up the budget for creation failures of the same object.
  const std::uint64_t key = std::uint64_t{0x43} << 32 | guest_address;
  if (!ThrottleAllows(HealthThrottle(), key, nullptr)) return;
  if (!LoggerAdmits(spdlog::level::info)) return;
  rex::corelog::Info(
      "Native renderer health: 3D texture {:08X} {}x{} x{} kept at {}x instead of {}x (D3D12 "
      "allows 2048 per side for 3D textures)",
      guest_address, width, height, depth, kept_scale, requested_scale);
}

}  // namespace tw::native
