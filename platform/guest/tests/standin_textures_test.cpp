// The scene textures' tiled bytes, which the guest copies into memory and rewrites a tile of.
#include "standin_textures.h"

#include <gtest/gtest.h>

#include <set>

#include "rex/graphics/texture_util.h"

namespace {

namespace sd = tarnwell_standin;

// The bottom right quadrant is the one page the guest rewrites: every texel of it lies in that
// page and no other texel does, so the rewrite changes that quadrant and nothing else.
TEST(StandinTextures, TheRewrittenPageHoldsExactlyTheBottomRightQuadrant) {
  std::set<uint64_t> quadrant;
  for (uint32_t y = 0; y < sd::kSceneTextureSide; ++y) {
    for (uint32_t x = 0; x < sd::kSceneTextureSide; ++x) {
      const uint64_t offset =
          rex::graphics::texture_util::GetTiledOffset2D(x, y, sd::kSceneTextureSide, 2);
      const bool in_page =
          offset >= sd::kRewrittenTileOffset && offset < sd::kRewrittenTileOffset + sd::kTileBytes;
      EXPECT_EQ(in_page, x >= 32 && y >= 32) << x << ", " << y;
      if (in_page) quadrant.insert(offset);
    }
  }
  EXPECT_EQ(quadrant.size(), sd::kTileBytes / 4);
}

TEST(StandinTextures, TiledBytesAreBigEndianTexelsAtTheirTiledOffsets) {
  const std::vector<uint32_t> texels = sd::SceneTextureTexels();
  const std::vector<uint8_t> bytes =
      sd::TiledTextureBytes(texels, sd::kSceneTextureSide, sd::kSceneTextureSide);
  ASSERT_EQ(bytes.size(), texels.size() * 4);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {9u, 3u}, {40u, 7u}, {63u, 63u}}) {
    const uint64_t offset =
        rex::graphics::texture_util::GetTiledOffset2D(x, y, sd::kSceneTextureSide, 2);
    const uint32_t texel = texels[y * sd::kSceneTextureSide + x];
    EXPECT_EQ(bytes[offset], texel >> 24);
    EXPECT_EQ(bytes[offset + 3], texel & 0xFF) << "red last in memory, first after the swap";
  }
  // A texture shorter than a tile still takes the whole tile.
  EXPECT_EQ(sd::TiledTextureBytes(std::vector<uint32_t>(32 * 8), 32, 8).size(), 32u * 32 * 4);
}

}  // namespace
