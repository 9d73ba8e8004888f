/*
 * Turns a guest texture object into a shared record: its six fetch words are read, their addresses
 * brought to physical form, and a hash of the fields that matter looks up the record or makes it.
 * Object map and record map are both reached under the registry mutex. Because the key is computed
 * from the physical form, fetch constants that name the same memory through different address
 * views meet in one record.
 */
#include "texture_objects.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "../message_budget.h"
#include "guest_memory.h"
#include "registry_state.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "rex/core_log.h"
#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_info.h"
#include "texture_formats.h"

namespace tw::native {
namespace {

using rex::graphics::FormatInfo;
using rex::graphics::TextureInfo;
using rex::graphics::xenos::DataDimension;

constexpr std::uint32_t kFirstVirtualAddress = 0x20000000;
constexpr std::uint32_t kShiftedViewBase = 0xE0000000;
constexpr std::uint32_t kPhysicalPageMask = 0x1FFFF000;

// A budget of its own, so that bad objects do not use up the shared warning budget.
MessageBudget unreadable_object_logs_left{16};

// Word 0 below this has neither a pitch nor the tiled flag: the texture has no layout.
constexpr std::uint32_t kPitchOrTiledBits = 0x400000;
// tw_native_dump_frame at this value makes new textures one texel narrower and lower, to show
// whether the game's sizes are off by one.
constexpr std::int32_t kDumpFrameSizeMinusOne = -7;

// The sizes, layers, mip levels and host format of a prepared record, from its description.
void DescribeHostCopy(GuestTexture& texture) {
  const TextureInfo& info = texture.info;
  const std::uint32_t plus_one = DumpFrameSetting().load() == kDumpFrameSizeMinusOne ? 0 : 1;
  texture.width = info.width_minus_1 + plus_one;
  texture.height = info.height_minus_1 + plus_one;
  texture.cube = info.dimension == DataDimension::kCube;
  texture.array_or_3d = info.dimension == DataDimension::k3D || info.is_stacked;
  texture.stacked = info.is_stacked;
  // A cube counts as one layer here; the upload handles its six faces through the cube flag.
  texture.layers = texture.array_or_3d ? info.depth_minus_1 + 1 : 1;
  // The level count is the smaller of what the runtime computes for the texture and what the fetch
  // constant allows, and at least 1: a mip_max_level of 3 with a computed maximum of 9 gives 4.
  // Stacked and 3D textures get one level because the upload fills only their base.
  texture.mip_levels =
      texture.array_or_3d
          ? 1
          : std::max(1u, std::min(std::max(1u, info.GetMaxMipLevels()), info.mip_max_level + 1));
  texture.host_format = TextureHostFormat(static_cast<std::uint32_t>(info.format));
}

}  // namespace

std::uint32_t PhysicalAddressWord(std::uint32_t word) {
  if (word < kFirstVirtualAddress) return word;
  // 0xA0001234 becomes 0x1234, while 0xE0001234 becomes 0x2234 through the extra page. 0xFFFFF000
  // would reach 0x20000000, and the second mask wraps it to 0. The low 12 bits are carried over
  // untouched because in a fetch constant they hold other fields, not address bits.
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
  // Fetch constants that differ only in bits masked out here, such as the swizzle in word 3, share
  // the record made for the first of them. The words are hashed as one block of memory, so
  // changing their order or a mask changes the keys.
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
  // The low two bits are the constant's type. This test comes before the object map is touched, so
  // a constant of another type leaves the object's earlier entry as it was.
  if ((fetch[0] & 3) != 2) return nullptr;
  const TextureFetch physical = PhysicalFetch(fetch);
  const std::uint64_t key = TextureFetchKey(physical);
  GuestTexture* texture = nullptr;
  {
    // One lock spans the lookup and the insertion, so two threads that bring the same key cannot
    // both make a record.
    std::lock_guard lock(RegistryMutex());
    // Stored before the format is checked, so an object can map to a key that has no record.
    if (object != 0) TextureObjects()[object] = key;
    const auto found = TextureRecords().find(key);
    // An existing record is returned as it is: it keeps the object and fetch words it was made
    // with, and nothing is reported again.
    if (found != TextureRecords().end()) return found->second.get();
    const FormatInfo* format = FormatInfo::Get(physical[1] & 0x3F);
    if (!format || format->bits_per_block() < 8 || physical[0] < kPitchOrTiledBits) {
      return nullptr;
    }
    auto record = std::make_unique<GuestTexture>();
    record->object = object;
    record->fetch = {physical[0], physical[1], physical[2], physical[3], physical[4], physical[5]};
    record->prepared = TextureInfo::Prepare(record->fetch, &record->info);
    if (record->prepared) DescribeHostCopy(*record);
    // Taken before the move. The map owns the record from then on, and the record's address does
    // not change when its owning pointer moves.
    texture = record.get();
    TextureRecords().emplace(key, std::move(record));
  }
  // The record stays in the registry, so each texture that cannot be drawn is reported once.
  if (!texture->prepared) {
    if (TakeBudget(WarningBudget())) {
      rex::corelog::Warning(
          "Native renderer: texture {:08X} fetch constant not understood ({:08X} {:08X} {:08X})",
          object, physical[0], physical[1], physical[2]);
    }
  } else if (texture->host_format == 0 && TakeBudget(WarningBudget())) {
    rex::corelog::Warning("Native renderer: texture {:08X} format {} ({}x{}) unsupported", object,
                          static_cast<std::uint32_t>(texture->info.format), texture->width,
                          texture->height);
  }
  return texture;
}

GuestTexture* TextureForObject(std::uint32_t object) {
  if (object == 0) return nullptr;
  constexpr std::uint32_t kFetchBytes = 24;
  // The bound keeps the address sum from wrapping past 32 bits: 0xFFFFFFCB is the highest object
  // address that gets as far as the range lookup.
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
