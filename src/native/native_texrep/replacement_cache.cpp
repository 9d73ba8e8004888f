// Replacement keys, and the images decoded from the replacement folder, each at most once per
// process.
#include <xxhash.h>

#include <new>
#include <string>
#include <utility>

#include "native_texrep.h"
#include "native_texrep/png_decode.h"
#include "native_texrep/replacement_state.h"
#include "process_reset.h"
#include "rex/core_log.h"
#include "rex/path_text.h"

namespace tw::native::texrep {

std::uint64_t ComputeKey(const void* data, std::size_t size, std::uint32_t width,
                         std::uint32_t height, std::uint32_t format) {
  // Each side is widened to 64 bits before its shift, since shifting a 32-bit value by 40 is
  // undefined. Width 256, height 128 and format 6 give the seed 0x0001000008000006, so equal bytes
  // with another size or format get another key.
  const std::uint64_t seed =
      std::uint64_t{width} << 40 ^ std::uint64_t{height} << 20 ^ std::uint64_t{format};
  return XXH64(data, data != nullptr ? size : 0, seed);
}

// Looks at the index alone, so it stays true even when the indexed files later fail to decode.
bool ReplacementState::IsActive() {
  std::lock_guard lock(lock_);
  if (!scanned_) ScanLocked();
  return !index_.empty();
}

// The lock is held through the decode and the decode_guest call, so two threads asking for one key
// never decode it twice. The mutex is not recursive: decode_guest must not call IsActive or Find
// on the same state.
const Replacement* ReplacementState::Find(std::uint64_t key, const GuestDecode& decode_guest) {
  std::lock_guard lock(lock_);
  if (!scanned_) ScanLocked();
  // A cached null counts as a hit, so a file that failed is neither decoded nor reported again.
  if (const auto cached = cache_.find(key); cached != cache_.end()) return cached->second.get();
  const auto indexed = index_.find(key);
  if (indexed == index_.end()) return nullptr;
  std::unique_ptr<Replacement> image = MakeLocked(indexed->second, decode_guest);
  if (image != nullptr) {
    rex::corelog::Info("Native texture replacement: {:016X} <- {} ({}x{}, {} mips{})", key,
                       rex::PathToUtf8(indexed->second.path), image->width, image->height,
                       image->levels.size(), indexed->second.overlay ? ", overlay" : "");
  }
  // Stores a null result too. The caller gets a pointer to the heap object that the unique_ptr
  // owns, so it survives any rehash of the map.
  return cache_.emplace(key, std::move(image)).first->second.get();
}

// Runs under the lock that Find holds. The order matters: the overlay is composited before the mip
// chain is built, so that the smaller levels average the finished texels.
std::unique_ptr<Replacement> ReplacementState::MakeLocked(const IndexEntry& entry,
                                                          const GuestDecode& decode_guest) {
  const std::string path = rex::PathToUtf8(entry.path);
  PngImage png;
  std::string error;
  if (!DecodePngFile(entry.path, png, error)) {
    rex::corelog::Warning("Native texture replacement: failed to decode {}", path);
    rex::corelog::Info("Native texture replacement: {}: {}", path, error);
    return nullptr;
  }
  // Covers the allocations of compositing and of the mip chain. Running out of memory there
  // becomes a null result, which Find caches like any other failure.
  try {
    if (entry.overlay) {
      std::vector<std::uint8_t> guest;
      std::uint32_t guest_width = 0;
      std::uint32_t guest_height = 0;
      // The guest image must be exactly what its size says, or the resampling would read past it.
      if (!decode_guest || !decode_guest(guest, guest_width, guest_height) || guest_width == 0 ||
          guest_height == 0 || guest.size() != std::uint64_t{guest_width} * guest_height * 4) {
        rex::corelog::Warning(
            "Native texture replacement: overlay {} needs a decodable guest texture (format not "
            "supported)",
            path);
        // Find caches this null as well, so a later call for the key does not try the overlay
        // again, even with another decode_guest.
        return nullptr;
      }
      CompositeOverlay(guest.data(), guest_width, guest_height, png.pixels.data(), png.width,
                       png.height);
    }
    auto image = std::make_unique<Replacement>();
    image->width = png.width;
    image->height = png.height;
    // Level 0 must be in place before BuildMipChain, which derives each level from the one before
    // it. Only the pixels are moved; png keeps its width and height for the message in the catch
    // block.
    image->levels.push_back(std::move(png.pixels));
    BuildMipChain(*image);
    return image;
  } catch (const std::bad_alloc&) {
    rex::corelog::Warning("Native texture replacement: failed to decode {}", path);
    rex::corelog::Info("Native texture replacement: {}: out of memory for {}x{} pixels", path,
                       png.width, png.height);
    return nullptr;
  }
}

ReplacementState& ProcessReplacementState() {
  // Constructed on the first call, which C++ makes safe against concurrent callers.
  static ReplacementState state;
  return state;
}

namespace {

// The next test scans the folder again and decodes every image afresh.
const tarnwell::ProcessStateReset reset_replacement_state([] {
  tarnwell::Renew(ProcessReplacementState());
});

}  // namespace

bool IsActive() { return ProcessReplacementState().IsActive(); }

const Replacement* Find(std::uint64_t key, const GuestDecode& decode_guest) {
  return ProcessReplacementState().Find(key, decode_guest);
}

}  // namespace tw::native::texrep
