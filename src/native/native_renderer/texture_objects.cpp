#include "texture_objects.h"

#include <xxhash.h>

#include <atomic>
#include <mutex>

#include "../message_budget.h"
#include "guest_memory.h"
#include "registry_state.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kFirstVirtualAddress = 0x20000000;
constexpr std::uint32_t kShiftedViewBase = 0xE0000000;
constexpr std::uint32_t kPhysicalPageMask = 0x1FFFF000;

std::atomic<std::uint32_t> unreadable_object_logs_left{16};

}  // namespace

std::uint32_t PhysicalAddressWord(std::uint32_t word) {
  if (word < kFirstVirtualAddress) return word;
  const std::uint32_t shift = word >= kShiftedViewBase ? 0x1000 : 0;
  return (((word & kPhysicalPageMask) + shift) & kPhysicalPageMask) | (word & 0xFFF);
}

TextureFetch PhysicalFetch(const TextureFetch& fetch) {
  TextureFetch physical = fetch;
  physical[1] = PhysicalAddressWord(fetch[1]);
  if ((fetch[5] & 0xFFFFF000) != 0) physical[5] = PhysicalAddressWord(fetch[5]);
  return physical;
}

std::uint64_t TextureFetchKey(const TextureFetch& physical_fetch) {
  const std::uint32_t digest[5] = {
      physical_fetch[0] & 0xFFC00002,    // pitch, tiled, and bit 1 of the type
      physical_fetch[1] & 0x3FFFFC3F,    // format, stacked, bit 11 and the base address
      physical_fetch[2],                 // the size
      physical_fetch[5] & 0xFFFFFE00,    // dimension, packed mips, mip address
      (physical_fetch[3] >> 13) & 0x3F,  // exponent adjust
  };
  return XXH3_64bits(digest, sizeof(digest));
}

GuestTexture* InitTextureFromFetch(const TextureFetch& fetch, std::uint32_t object) {
  if ((fetch[0] & 3) != 2) return nullptr;
  const std::uint64_t key = TextureFetchKey(PhysicalFetch(fetch));
  std::lock_guard lock(RegistryMutex());
  if (object != 0) TextureObjects()[object] = key;
  const auto found = TextureRecords().find(key);
  return found == TextureRecords().end() ? nullptr : found->second.get();
}

GuestTexture* TextureForObject(std::uint32_t object) {
  if (object == 0) return nullptr;
  constexpr std::uint32_t kFetchBytes = 24;
  const std::uint8_t* words = object <= 0xFFFFFFFF - kTextureObjectFetchOffset - kFetchBytes
                                  ? GuestRange(object + kTextureObjectFetchOffset, kFetchBytes)
                                  : nullptr;
  if (!words) {
    if (TakeBudget(unreadable_object_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: texture object {:08X} is outside guest memory - not registered",
          object);
    }
    return nullptr;
  }
  TextureFetch fetch;
  for (std::size_t i = 0; i < fetch.size(); ++i) fetch[i] = LoadGuestWord(words + 4 * i);
  return InitTextureFromFetch(fetch, object);
}

void OnCreateTexture(std::uint32_t object) {
  if (object != 0) TextureForObject(object);
}

}  // namespace tw::native
