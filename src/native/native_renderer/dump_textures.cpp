/*
 * Writes the guest data of the textures listed in DumpLines() to raw files. WriteTextureDumps
 * takes each object address from the list, finds its record in the registry, has
 * DescribeTextureDump work out a header and a byte range, and writes the guest bytes behind that
 * header. A texture that fails at one of these steps is skipped without stopping the others, and
 * the list is emptied at the end.
 */
#include "dump_textures.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "dump_images.h"
#include "dump_lines.h"
#include "guest_memory.h"
#include "registry_state.h"

namespace tw::native {
namespace {

// The 16 header words of 4 bytes each. The copy into the file reads this many bytes from the
// header array, so the two must change together.
constexpr std::uint32_t kHeaderBytes = 64;

// The record of a guest texture object, without making one.
GuestTexture* FindTextureOfObject(std::uint32_t object) {
  std::lock_guard lock(RegistryMutex());
  const auto key = TextureObjects().find(object);
  if (key == TextureObjects().end()) return nullptr;
  const auto found = TextureRecords().find(key->second);
  return found != TextureRecords().end() ? found->second.get() : nullptr;
}

}  // namespace

std::optional<TextureDumpLayout> DescribeTextureDump(const GuestTexture& texture) {
  if (!texture.prepared) return std::nullopt;
  const rex::graphics::TextureInfo& info = texture.info;
  const rex::graphics::FormatInfo* format = info.format_info();
  if (!format || texture.width == 0 || texture.height == 0) return std::nullopt;
  // The base level as the guest stores it: whole rows of its pitch, whole slices of its height.
  const rex::graphics::TextureExtent extent = info.GetMipExtent(0, true);
  const std::uint32_t block_bytes = format->bytes_per_block();
  const std::uint32_t faces = texture.cube ? 6 : 1;
  // The extent counts blocks, and the 64-bit first factor keeps the product from wrapping before
  // the limit check. A pitch of 64 blocks, 32 rows and 8 bytes per block give 16384 bytes per
  // face, or 98304 for a cube.
  const std::uint64_t face_bytes =
      std::uint64_t{extent.row_pitch} * extent.rows_per_slice * block_bytes;
  const std::uint64_t data_bytes = face_bytes * faces;
  // Data of exactly the limit still passes. The check also ensures that the face size fits the
  // 32-bit header word it is cast to below.
  if (data_bytes == 0 || data_bytes > kDumpTextureLimit) return std::nullopt;

  TextureDumpLayout layout;
  const rex::graphics::xenos::xe_gpu_texture_fetch_t& fetch = texture.fetch;
  // The order of these words is the file format: a reader finds each value by its position,
  // starting with the six fetch words.
  layout.header = {fetch.dword_0,
                   fetch.dword_1,
                   fetch.dword_2,
                   fetch.dword_3,
                   fetch.dword_4,
                   fetch.dword_5,
                   texture.width,
                   texture.height,
                   static_cast<std::uint32_t>(info.format),
                   std::uint32_t{info.is_tiled},
                   static_cast<std::uint32_t>(info.endianness),
                   extent.row_pitch,
                   extent.rows_per_slice,
                   block_bytes,
                   faces,
                   static_cast<std::uint32_t>(face_bytes)};
  layout.base_address = info.base_address;
  layout.data_bytes = data_bytes;
  return layout;
}

std::string TextureDumpName(std::uint32_t frame, std::uint32_t object,
                            const GuestTexture& texture) {
  return fmt::format("f{}_tex_{:08X}_{}x{}_f{}.bin", frame, object, texture.width, texture.height,
                     static_cast<std::uint32_t>(texture.info.format));
}

std::uint32_t WriteTextureDumps(const std::filesystem::path& folder, std::uint32_t frame) {
  std::uint32_t written = 0;
  std::vector<std::uint32_t>& textures = DumpLines().textures;
  for (const std::uint32_t object : textures) {
    const GuestTexture* texture = FindTextureOfObject(object);
    if (!texture) continue;
    const std::optional<TextureDumpLayout> layout = DescribeTextureDump(*texture);
    if (!layout) continue;
    const std::uint8_t* data = UploadSourceRange(layout->base_address, layout->data_bytes);
    if (!data) continue;
    std::vector<std::uint8_t> file(kHeaderBytes + layout->data_bytes);
    // The header's words are little-endian, as this host stores them.
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(file.data(), layout->header.data(), kHeaderBytes);
    std::memcpy(file.data() + kHeaderBytes, data, layout->data_bytes);
    if (WriteDumpFile(folder / TextureDumpName(frame, object, *texture), file)) ++written;
  }
  // Skipped textures and failed writes leave the list too, so a later dump frame does not retry
  // them.
  textures.clear();
  return written;
}

}  // namespace tw::native
