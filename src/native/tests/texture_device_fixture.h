// What the tests of guest textures on the Direct3D 12 device share: the process's renderer
// context on the device, guest memory with a running kernel state (textures live in physical
// memory), an empty texture registry around each test, guest textures described by a few
// numbers and written in the guest's layout, uploads recorded on the frame list, and the
// read-back bytes of a host texture's subresource.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "context_test_support.h"
#include "native_renderer/guest_records.h"
#include "native_renderer/render_context.h"
#include "native_renderer/texture_objects.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native::testing {

inline constexpr std::uint32_t kTextureObject = 0x40002000;
inline constexpr std::uint32_t kTextureBase = 0x00100000;
inline constexpr std::uint32_t kTextureMips = 0x00400000;

enum TextureDimension : std::uint32_t { k2D = 1, k3D = 2, kCube = 3 };

// A guest texture: with a highest mip level, its mips lie at kTextureMips (packed when tiled).
struct TextureSpec {
  std::uint32_t format;
  std::uint32_t width, height, depth;  // depth: layers of a stacked texture, slices of a 3D one
  bool tiled;
  std::uint32_t pitch;  // units of 32 texels
  std::uint32_t endian;
  TextureDimension dimension = k2D;
  bool stacked = false;
  std::uint32_t mip_max_level = 0;
  std::uint32_t base = kTextureBase;
};

TextureFetch FetchOf(const TextureSpec& spec);

// A prepared record as InitTextureFromFetch or a resolve leaves it, not in the registry.
inline std::unique_ptr<GuestTexture> PreparedRecord(std::uint32_t object,
                                                    rex::graphics::xenos::TextureFormat format,
                                                    std::uint32_t host_format, std::uint32_t width,
                                                    std::uint32_t height,
                                                    std::uint32_t mip_levels = 1) {
  auto texture = std::make_unique<GuestTexture>();
  texture->object = object;
  texture->prepared = true;
  texture->info.format = format;
  texture->host_format = host_format;
  texture->width = width;
  texture->height = height;
  texture->mip_levels = mip_levels;
  return texture;
}

// Removes every entry of the renderer's page-watch list.
void ClearPageWatches();

// The byte k of block (x, y) of a slice (face, layer or 3D slice) of a level, in the published
// (host) byte order; seed changes every byte.
std::uint8_t BlockByte(std::uint32_t slice, std::uint32_t level, std::uint32_t x, std::uint32_t y,
                       std::uint32_t k, std::uint32_t seed = 0);

class TextureDeviceTest : public ContextTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static RenderContext& context() { return Context(); }
  std::uint8_t* Physical(std::uint32_t address) { return memory_.TranslatePhysical(address); }

  // The record of the texture, seen through kTextureObject.
  static GuestTexture& Make(const TextureSpec& spec);
  // Writes every level of every slice of BlockByte as the guest lays them out and swaps them.
  void WriteGuest(const GuestTexture& texture, std::uint32_t seed = 0);
  // What a host level holds, rows of blocks packed, for slices [first, first + count).
  static std::vector<std::uint8_t> Expected(const GuestTexture& texture, std::uint32_t level,
                                            std::uint32_t first, std::uint32_t count,
                                            std::uint32_t seed = 0);

  // UploadTexture on an open frame list, run and waited for. ring_offset is where the ring's
  // next placement starts.
  static bool Upload(GuestTexture& texture, std::uint64_t ring_offset = 0);
  // Frees what the completed frames released.
  static void ReleaseCompleted();

  // The bytes of the subresource (every slice), rows of blocks packed, read back through a copy;
  // the texture goes back to the state it was in.
  static std::vector<std::uint8_t> ReadSubresource(GuestTexture& texture,
                                                   std::uint32_t subresource);

  rex::memory::Memory memory_;
  std::unique_ptr<rex::system::KernelState> kernel_;
};

}  // namespace tw::native::testing
