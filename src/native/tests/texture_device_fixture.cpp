/*
 * Turns a few numbers about a texture into guest memory, a renderer record and a host copy, so
 * that a test can compare bytes across the whole upload. A spec becomes fetch words, the renderer
 * makes its record from them, and the guest bytes are written through that record's own layout.
 * After the upload, the bytes read back are compared with a list built from the same byte formula,
 * so both sides must use the same seed. The registry, the page watches and the context outlive a
 * single test, which is why setup and teardown empty or reset them in a fixed order.
 */
#include "texture_device_fixture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "native_renderer/deferred_release.h"
#include "native_renderer/page_invalidation.h"
#include "native_renderer/page_watch.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/texture_upload.h"
#include "rex/graphics/texture_util.h"

namespace tw::native::testing {
namespace {

using rex::graphics::TextureExtent;
using rex::graphics::TextureInfo;
using rex::ui::d3d12::Transition;
using Bytes = std::vector<std::uint8_t>;

// A block as the guest stores it: swapped in units of the endian mode.
Bytes GuestBlock(Bytes block, std::uint32_t endian) {
  // Bytes 0 1 2 3 become 1 0 3 2 for mode 1, 3 2 1 0 for mode 2 and 2 3 0 1 for mode 3. Mode 0 has
  // a unit of one byte, so reversing changes nothing. A tail shorter than a unit stays as it is.
  const std::size_t unit = endian == 1 ? 2 : endian >= 2 ? 4 : 1;
  for (std::size_t i = 0; i + unit <= block.size(); i += unit) {
    if (endian == 3) {
      std::swap_ranges(block.begin() + i, block.begin() + i + 2, block.begin() + i + 2);
    } else {
      std::reverse(block.begin() + i, block.begin() + i + unit);
    }
  }
  return block;
}

// Records and remembered objects go under one lock, so nobody holding it sees one list without the
// other. References handed out by Make must not be used afterwards.
void ClearTextures() {
  std::lock_guard lock(RegistryMutex());
  TextureRecords().clear();
  TextureObjects().clear();
}

}  // namespace

void ClearPageWatches() {
  PageWatchList& watches = PageWatches();
  // The one lock covers both the check and the erase. The list is asked for again on each round
  // because erasing changes it.
  std::lock_guard lock(watches.mutex());
  while (!watches.EntriesLocked().empty()) watches.EraseLocked(0);
}

// Sizes are stored minus one, so no dimension may be 0: 40 x 24 in 2D gives 39 | 23 << 13. The
// base shares its word with the format, endian and stacked bits, so its low 12 bits must be clear.
TextureFetch FetchOf(const TextureSpec& spec) {
  std::uint32_t size = 0;
  if (spec.dimension == k3D) {
    size = (spec.width - 1) | (spec.height - 1) << 11 | (spec.depth - 1) << 22;
  } else {
    size = (spec.width - 1) | (spec.height - 1) << 13 | (spec.stacked ? (spec.depth - 1) << 26 : 0);
  }
  // Without mips the mip address stays 0, and the packed bit is set just for tiled textures that
  // have mips.
  const bool mips = spec.mip_max_level != 0;
  return {2u | spec.pitch << 22 | (spec.tiled ? 1u << 31 : 0u),
          spec.format | spec.endian << 6 | (spec.stacked ? 1u << 10 : 0u) | spec.base,
          size,
          0,
          spec.mip_max_level << 6,
          (mips ? kTextureMips : 0u) | (mips && spec.tiled ? 1u << 11 : 0u) |
              static_cast<std::uint32_t>(spec.dimension) << 9};
}

std::uint8_t BlockByte(std::uint32_t slice, std::uint32_t level, std::uint32_t x, std::uint32_t y,
                       std::uint32_t k, std::uint32_t seed) {
  // The sum wraps to a byte: slice 1, level 2, x 3, y 1, k 0 gives 61 + 74 + 21 + 13 + 1 = 170.
  // The final 1 keeps the very first byte from being 0 with seed 0.
  return static_cast<std::uint8_t>(slice * 61 + level * 37 + x * 7 + y * 13 + k * 3 + seed + 1);
}

GuestTexture& TextureDeviceTest::Make(const TextureSpec& spec) {
  GuestTexture* texture = InitTextureFromFetch(FetchOf(spec), kTextureObject);
  EXPECT_NE(texture, nullptr);
  EXPECT_TRUE(texture && texture->prepared);
  return *texture;
}

void TextureDeviceTest::WriteGuest(const GuestTexture& texture, std::uint32_t seed) {
  const TextureInfo& info = texture.info;
  const std::uint32_t bytes = info.format_info()->bytes_per_block();
  const std::uint32_t log2 = std::countr_zero(bytes);
  // A cube's record has layers at 1, so its six faces are counted here.
  const std::uint32_t slices = texture.cube ? 6 : texture.layers;
  for (std::uint32_t level = 0; level < texture.mip_levels; ++level) {
    std::uint32_t ox = 0;
    std::uint32_t oy = 0;
    // ox and oy are where the level starts inside its storage, in blocks; packed mips share one
    // area and differ by this offset.
    const std::uint32_t address = info.GetMipLocation(level, &ox, &oy, true);
    ASSERT_NE(address, 0u);
    const TextureExtent g = info.GetMipExtent(level, true);
    const std::uint64_t slice_bytes = std::uint64_t{g.row_pitch} * g.rows_per_slice * bytes;
    for (std::uint32_t z = 0; z < slices; ++z) {
      for (std::uint32_t y = 0; y < g.visible_height; ++y) {
        for (std::uint32_t x = 0; x < g.visible_width; ++x) {
          std::uint64_t offset;
          // A tiled 3D texture mixes its slices in the tiling, so z goes into the address
          // function. Stacked layers and cube faces are whole 2D images, each slice_bytes after
          // the one before.
          if (texture.array_or_3d && !texture.stacked) {
            offset = info.is_tiled
                         ? rex::graphics::texture_util::GetTiledOffset3D(x, y, z, g.row_pitch,
                                                                         g.rows_per_slice, log2)
                         : ((std::uint64_t{z} * g.rows_per_slice + y) * g.row_pitch + x) * bytes;
          } else {
            offset = z * slice_bytes +
                     (info.is_tiled ? rex::graphics::texture_util::GetTiledOffset2D(
                                          ox + x, oy + y, g.row_pitch, log2)
                                    : ((std::uint64_t{oy} + y) * g.row_pitch + ox + x) * bytes);
          }
          Bytes block(bytes);
          for (std::uint32_t k = 0; k < bytes; ++k) block[k] = BlockByte(z, level, x, y, k, seed);
          // The block is made in host order and swapped last, so an upload that undoes the swap
          // yields BlockByte again.
          const Bytes stored = GuestBlock(block, static_cast<std::uint32_t>(info.endianness));
          std::memcpy(Physical(address) + offset, stored.data(), bytes);
        }
      }
    }
  }
}

Bytes TextureDeviceTest::Expected(const GuestTexture& texture, std::uint32_t level,
                                  std::uint32_t first, std::uint32_t count, std::uint32_t seed) {
  // Uses the host extent and no row padding, in the order slice, row, block, byte: level 0 of a 64
  // x 64 texture with 4-byte texels gives 16384 bytes.
  const std::uint32_t bytes = texture.info.format_info()->bytes_per_block();
  const TextureExtent h = texture.info.GetMipExtent(level, false);
  Bytes expected;
  for (std::uint32_t z = first; z < first + count; ++z) {
    for (std::uint32_t y = 0; y < h.visible_height; ++y) {
      for (std::uint32_t x = 0; x < h.visible_width; ++x) {
        for (std::uint32_t k = 0; k < bytes; ++k) {
          expected.push_back(BlockByte(z, level, x, y, k, seed));
        }
      }
    }
  }
  return expected;
}

void TextureDeviceTest::SetUp() {
  ContextTest::SetUp();
  ASSERT_TRUE(memory_.Initialize());
  kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, nullptr);
  ASSERT_TRUE(InitContext());
  // Expected applies no scale to the host levels, so the context's scale is set to 1.
  context().scale = 1;
  ClearTextures();
}

void TextureDeviceTest::TearDown() {
  // The memory goes with the test: its write watch stops calling the renderer, and no entry is
  // left to name a record that goes too.
  UnregisterPageInvalidation(context());
  ClearPageWatches();
  ClearTextures();
  // The kernel state was built with a pointer to memory_, so it goes while memory_ still exists.
  kernel_.reset();
  ContextTest::TearDown();
}

bool TextureDeviceTest::Upload(GuestTexture& texture, std::uint64_t ring_offset) {
  bool result = false;
  RenderContext& ctx = context();
  RunOnGpu(ctx, [&](ID3D12GraphicsCommandList*) {
    // The work of an earlier call has been waited for, so the ring can be placed anywhere, even
    // back at 0. An offset near the ring's end makes it run out on purpose.
    ctx.slots[ctx.current_slot].upload_ring.offset = ring_offset;
    ctx.frame_open = true;
    result = UploadTexture(texture);
    ctx.frame_open = false;
  });
  return result;
}

void TextureDeviceTest::ReleaseCompleted() {
  DeferredRelease().ReleaseCompleted(context().fence->GetCompletedValue());
}

std::vector<std::uint8_t> TextureDeviceTest::ReadSubresource(GuestTexture& texture,
                                                             std::uint32_t subresource) {
  // The qualified name reaches the free function; the plain name would find this member instead.
  return tw::native::testing::ReadSubresource(context(), texture.resource.Get(),
                                              static_cast<D3D12_RESOURCE_STATES>(texture.state),
                                              subresource);
}

}  // namespace tw::native::testing
