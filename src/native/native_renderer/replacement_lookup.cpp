/*
 * Turns a guest texture into a key and asks the replacement store for an image filed under it. The
 * lookup checks the fetch constant first, then sizes the base level, reads it through the caller's
 * callback and hands those bytes to the key function with the size and the remapped format. The
 * store also gets a decoder callback, which produces the same base level as linear RGBA8 by
 * untiling or copying rows, swapping bytes and running a CPU decoder. Both paths share one format
 * remap, so key and decoder agree on what the bytes are. Nothing is kept here between calls.
 */
#include "native_renderer/replacement_lookup.h"

#include "native_renderer/texture_decode.h"
#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_conversion.h"
#include "rex/graphics/texture_util.h"
#include "rex/graphics/xenos.h"

namespace tw::native {
namespace {

namespace texture_conversion = rex::graphics::texture_conversion;
namespace texture_util = rex::graphics::texture_util;
using rex::graphics::FormatInfo;
using rex::graphics::xenos::DataDimension;
using rex::graphics::xenos::TextureFormat;

// Expects a format that has already been remapped: k_DXT1_AS_16_16_16_16 finds a decoder because
// it arrives as k_DXT1, and passed in directly it would fall to the default.
std::optional<std::uint32_t> DecoderFor(std::uint32_t format) {
  switch (static_cast<TextureFormat>(format)) {
    case TextureFormat::k_8:
      return kDecode8;
    case TextureFormat::k_8_8_8_8:
      return kDecodeRaw32;
    case TextureFormat::k_DXT1:
      return kDecodeBc1;
    case TextureFormat::k_DXT2_3:
      return kDecodeBc2;
    case TextureFormat::k_DXT4_5:
      return kDecodeBc3;
    case TextureFormat::k_DXT5A:
      return kDecodeBc4;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The result goes into the key, so a changed row here can change the key of textures in that
// format and lose their images. None of the results is itself a case, so remapping twice gives the
// same number as remapping once.
std::uint32_t RemapReplacementFormat(std::uint32_t format) {
  switch (static_cast<TextureFormat>(format)) {
    case TextureFormat::k_16_EXPAND:
      return static_cast<std::uint32_t>(TextureFormat::k_16_FLOAT);
    case TextureFormat::k_16_16_EXPAND:
      return static_cast<std::uint32_t>(TextureFormat::k_16_16_FLOAT);
    case TextureFormat::k_16_16_16_16_EXPAND:
      return static_cast<std::uint32_t>(TextureFormat::k_16_16_16_16_FLOAT);
    case TextureFormat::k_8_8_8_8_AS_16_16_16_16:
    case TextureFormat::k_8_8_8_8_GAMMA_EDRAM:
      return static_cast<std::uint32_t>(TextureFormat::k_8_8_8_8);
    case TextureFormat::k_DXT1_AS_16_16_16_16:
      return static_cast<std::uint32_t>(TextureFormat::k_DXT1);
    case TextureFormat::k_DXT2_3_AS_16_16_16_16:
      return static_cast<std::uint32_t>(TextureFormat::k_DXT2_3);
    case TextureFormat::k_DXT4_5_AS_16_16_16_16:
      return static_cast<std::uint32_t>(TextureFormat::k_DXT4_5);
    case TextureFormat::k_2_10_10_10_AS_16_16_16_16:
      return static_cast<std::uint32_t>(TextureFormat::k_2_10_10_10);
    case TextureFormat::k_10_11_11_AS_16_16_16_16:
      return static_cast<std::uint32_t>(TextureFormat::k_10_11_11);
    case TextureFormat::k_11_11_10_AS_16_16_16_16:
      return static_cast<std::uint32_t>(TextureFormat::k_11_11_10);
    default:
      return format;
  }
}

// Gathers the base level into a tightly packed linear buffer in host byte order, then decodes
// that. Width and height are set before the decoder runs, so they may have changed even when the
// result is false; go by the return value.
bool DecodeGuestBaseRgba(const rex::graphics::TextureInfo& info, const GuestBytes& guest,
                         std::vector<std::uint8_t>& out, std::uint32_t& width,
                         std::uint32_t& height) {
  // The decoder follows the format the replacement key uses: the formats sampled as
  // 16-16-16-16 and 8-8-8-8 gamma hold the same bytes as their plain forms.
  const std::optional<std::uint32_t> decoder =
      DecoderFor(RemapReplacementFormat(static_cast<std::uint32_t>(info.format)));
  const FormatInfo* format = info.format_info();
  if (!decoder || format == nullptr || format->bytes_per_block() == 0) return false;
  const std::uint32_t block_bytes = format->bytes_per_block();
  const rex::graphics::TextureExtent extent = info.GetMipExtent(0, true);
  const texture_util::TextureGuestLayout layout = texture_util::GetGuestTextureLayout(
      info.dimension, info.pitch, info.width(), info.height(), info.depth(), info.is_tiled,
      info.format, info.has_packed_mips, true, 0);
  const std::uint64_t guest_bytes = layout.levels[0].data_extent_bytes;
  // An empty level never reaches the callback; it takes the same exit as an unreadable range.
  const std::uint8_t* source = guest_bytes != 0 ? guest(info.base_address, guest_bytes) : nullptr;
  if (source == nullptr) return false;

  // The extent is used in blocks, not texels: 64 visible blocks of 8 bytes make a row of 512
  // bytes.
  const std::size_t row_bytes = std::size_t{extent.visible_width} * block_bytes;
  std::vector<std::uint8_t> linear(row_bytes * extent.visible_height, 0);
  const rex::graphics::xenos::Endian endian = info.endianness;
  if (info.is_tiled) {
    // Input and output use the same format, so blocks are moved and byte-swapped but not
    // converted. The output pitch is the visible width, which makes the rows exactly row_bytes
    // apart, as the decoder call below is told.
    const texture_conversion::UntileInfo untile = {0,
                                                   0,
                                                   extent.visible_width,
                                                   extent.visible_height,
                                                   extent.row_pitch,
                                                   extent.visible_width,
                                                   format,
                                                   format,
                                                   texture_conversion::CopySwap{endian}};
    if (!texture_conversion::Untile(linear.data(), source, untile)) return false;
  } else {
    // Guest rows lie a full pitch apart while the linear buffer holds just the visible part. With
    // a pitch of 64 blocks, 50 visible and 8 bytes each, the source advances 512 bytes a row and
    // 400 are copied.
    const std::size_t guest_row_bytes = std::size_t{extent.row_pitch} * block_bytes;
    for (std::uint32_t r = 0; r < extent.visible_height; ++r) {
      texture_conversion::CopySwapBlock(endian, linear.data() + r * row_bytes,
                                        source + r * guest_row_bytes, row_bytes);
    }
  }
  width = info.width();
  height = info.height();
  return DecodeLinearToRgba8(*decoder, linear.data(), linear.size(), row_bytes, width, height, out);
}

// The cheap refusals come first, so guest memory is read and the key computed just for textures
// that could have an image.
std::optional<ReplacementMatch> FindTextureReplacement(const std::array<std::uint32_t, 6>& fetch,
                                                       const rex::graphics::TextureInfo& info,
                                                       const GuestBytes& guest) {
  const rex::graphics::xenos::xe_gpu_texture_fetch_t words = {fetch[0], fetch[1], fetch[2],
                                                              fetch[3], fetch[4], fetch[5]};
  if (words.dimension() != DataDimension::k2DOrStacked || !texrep::IsActive()) {
    return std::nullopt;
  }
  std::uint32_t width_minus_1 = 0;
  std::uint32_t height_minus_1 = 0;
  std::uint32_t depth_minus_1 = 0;
  std::uint32_t base_page = 0;
  std::uint32_t max_level = 0;
  texture_util::GetSubresourcesFromFetchConstant(words, &width_minus_1, &height_minus_1,
                                                 &depth_minus_1, &base_page, nullptr, &max_level);
  // The sizes are stored minus one, so a depth field of 0 means one slice and anything else is a
  // stack, which is refused.
  if (base_page == 0 || depth_minus_1 != 0) return std::nullopt;

  const std::uint32_t width = width_minus_1 + 1;
  const std::uint32_t height = height_minus_1 + 1;
  const std::uint32_t format = RemapReplacementFormat(words.format());
  // Unlike the decoder's layout, this one is asked for with the texture's highest mip level, since
  // the packed level it reports is tested next. A packed level of 0 means the base itself sits in
  // the mip tail and has no storage of its own to key.
  const texture_util::TextureGuestLayout layout = texture_util::GetGuestTextureLayout(
      words.dimension(), words.pitch(), width, height, 1, words.tiled(),
      static_cast<TextureFormat>(format), words.packed_mips(), true, max_level);
  const std::uint64_t guest_bytes = layout.levels[0].data_extent_bytes;
  if (layout.packed_level == 0 || guest_bytes == 0) return std::nullopt;
  const std::uint8_t* base = guest(info.base_address, guest_bytes);
  if (base == nullptr) return std::nullopt;

  // The key covers the guest bytes as they lie in memory, still tiled and in guest byte order.
  // Untiling or swapping them first would give other keys.
  const std::uint64_t key = texrep::ComputeKey(base, guest_bytes, width, height, format);
  // The callback holds references to the caller's info and guest, so it must not be run once those
  // are gone.
  const texrep::Replacement* image = texrep::Find(
      key, [&info, &guest](std::vector<std::uint8_t>& bytes, std::uint32_t& w, std::uint32_t& h) {
        return DecodeGuestBaseRgba(info, guest, bytes, w, h);
      });
  if (image == nullptr) return std::nullopt;
  // The match points at the store's image and does not own it.
  return ReplacementMatch{key, image};
}

}  // namespace tw::native
