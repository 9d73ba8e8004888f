// The demo scene's data, as the stand-in executable would carry it in its data section.
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "standin_shaders.h"
#include "standin_textures.h"
#include "tarnwell_pch.h"

namespace tarnwell_standin {
namespace {

// Guest vertex element types: float3, float2, a D3DCOLOR; the end marker's type.
constexpr uint32_t kElementFloat3 = 0x002A23B9;
constexpr uint32_t kElementFloat2 = 0x002C23A5;
constexpr uint32_t kElementFloat4 = 0x001A23A6;
constexpr uint32_t kElementColor = 0x00182886;
constexpr uint32_t kElementUnused = 0xFFFFFFFF;
constexpr uint8_t kUsagePosition = 0;
constexpr uint8_t kUsageTexcoord = 5;
constexpr uint8_t kUsageColor = 10;
// The depth surface follows the colour surface in EDRAM (tiles of 80 x 16 samples).
constexpr uint32_t kDepthEdramBase = 1280 / 80 * 720 / 16;

uint32_t Scene(uint32_t offset) { return TW_ADDR(SceneData) + offset; }
uint32_t Grid(uint32_t offset) { return TW_ADDR(SceneGridData) + offset; }

void StoreElement(uint8_t* base, uint32_t address, uint16_t stream, uint16_t offset, uint32_t type,
                  uint8_t usage) {
  using namespace rex::ppc;
  StoreBE16(base, address, stream);
  StoreBE16(base, address + 2, offset);
  StoreBE32(base, address + 4, type);
  StoreBE8(base, address + 8, 0);
  StoreBE8(base, address + 9, usage);
  StoreBE8(base, address + 10, 0);
  StoreBE8(base, address + 11, 0);
}

void StoreFloats(uint8_t* base, uint32_t address, std::initializer_list<float> values) {
  for (float value : values) {
    rex::ppc::StoreBE32(base, address, std::bit_cast<uint32_t>(value));
    address += 4;
  }
}

void StoreColourVertex(uint8_t* base, uint32_t address, float x, float y, float z, uint32_t argb) {
  StoreFloats(base, address, {x, y, z});
  rex::ppc::StoreBE32(base, address + 12, argb);
}

// A quad record: the rectangle, then the whole texture, its u moved by `first_u`.
void StoreQuadRecord(uint8_t* base, uint32_t address, const SceneRect& rect, float first_u = 0) {
  StoreFloats(base, address,
              {rect.left, rect.top, rect.right, rect.bottom, first_u, 0, first_u + 1, 1});
}

void StoreBytes(uint8_t* base, uint32_t address, const std::vector<uint8_t>& bytes) {
  std::memcpy(rex::ppc::GuestToHost(base, address), bytes.data(), bytes.size());
}

}  // namespace

void LoadSceneData(uint8_t* base) {
  using namespace rex::ppc;
  std::memset(GuestToHost(base, Scene(0)), 0, kSceneDataSize);
  std::memset(GuestToHost(base, Grid(0)), 0, kGridDataSize);
  const std::span<const StandinShader> shaders = StandinShaders();
  for (size_t i = 0; i < shaders.size(); ++i) {
    const std::vector<uint8_t> container = StandinShaderContainer(shaders[i]);
    const uint32_t slot =
        i < kSceneShaderCount ? Scene(kSceneShaders) + i * kSceneShaderSlot : Grid(kGridShader);
    std::memcpy(GuestToHost(base, slot), container.data(), container.size());
  }
  StoreElement(base, Scene(kSceneElements), 0, 0, kElementFloat3, kUsagePosition);
  StoreElement(base, Scene(kSceneElements) + 12, 0, 12, kElementFloat2, kUsageTexcoord);
  StoreElement(base, Scene(kSceneElements) + 24, 0xFF, 0, kElementUnused, 0);
  StoreElement(base, Scene(kSceneColourElements), 0, 0, kElementFloat3, kUsagePosition);
  StoreElement(base, Scene(kSceneColourElements) + 12, 0, 12, kElementColor, kUsageColor);
  StoreElement(base, Scene(kSceneColourElements) + 24, 0xFF, 0, kElementUnused, 0);
  StoreElement(base, Scene(kSceneQuadElements), 0, 0, kElementFloat4, kUsagePosition);
  StoreElement(base, Scene(kSceneQuadElements) + 12, 0, 16, kElementFloat4, kUsageTexcoord);
  StoreElement(base, Scene(kSceneQuadElements) + 24, 0xFF, 0, kElementUnused, 0);
  // X, Y, width and height as integers, then MinZ and MaxZ.
  StoreBE32(base, Scene(kSceneViewport), 0);
  StoreBE32(base, Scene(kSceneViewport) + 4, 0);
  StoreBE32(base, Scene(kSceneViewport) + 8, kFrontBufferWidth);
  StoreBE32(base, Scene(kSceneViewport) + 12, kFrontBufferHeight);
  StoreFloats(base, Scene(kSceneViewport) + 16, {0.0f, 1.0f});
  StoreFloats(base, Scene(kSceneClearColour),
              {kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]});
  StoreBE32(base, Scene(kSceneDepthParameters), kDepthEdramBase);

  // The mesh: a grid of 3 x 3 vertices over the mesh's rectangle, eight triangles.
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t column = 0; column < 3; ++column) {
      const float u = column * 0.5f, v = row * 0.5f;
      StoreFloats(base, Scene(kSceneMesh) + (row * 3 + column) * kSceneMeshStride,
                  {kMeshRect.left + u * (kMeshRect.right - kMeshRect.left),
                   kMeshRect.top + v * (kMeshRect.bottom - kMeshRect.top), kMeshDepth, u, v});
    }
  }
  uint32_t index = Scene(kSceneMeshIndices);
  for (uint16_t row = 0; row < 2; ++row) {
    for (uint16_t column = 0; column < 2; ++column) {
      const uint16_t corner = row * 3 + column;
      for (uint16_t vertex : {corner, uint16_t(corner + 1), uint16_t(corner + 4), corner,
                              uint16_t(corner + 4), uint16_t(corner + 3)}) {
        StoreBE16(base, index, vertex);
        index += 2;
      }
    }
  }
  // The fan: its centre, then the seven corners of a closed hexagon.
  StoreColourVertex(base, Scene(kSceneFan), kFanCentre[0], kFanCentre[1], kMeshDepth, kFanColour);
  for (uint32_t i = 0; i + 1 < kSceneFanVertices; ++i) {
    const float angle = 3.14159265f / 3 * float(i % 6);
    StoreColourVertex(base, Scene(kSceneFan) + (i + 1) * kSceneColourStride,
                      kFanCentre[0] + kFanRadius * std::cos(angle),
                      kFanCentre[1] + kFanRadius * std::sin(angle), kMeshDepth, kFanColour);
  }
  // The strip: a band of three quads along its rectangle, behind the mesh.
  for (uint32_t i = 0; i < kSceneStripVertices; ++i) {
    const float x = kStripRect.left + (kStripRect.right - kStripRect.left) * float(i / 2) / 3;
    StoreColourVertex(base, Scene(kSceneStrip) + i * kSceneColourStride, x,
                      i % 2 ? kStripRect.bottom : kStripRect.top, kStripDepth, kStripColour);
  }
  // The quads, one record each. The first is not drawn.
  for (uint32_t i = 0; i < kSceneQuadRecordCount; ++i) {
    const SceneRect rect = i == 0 ? SceneRect{0, 0, 1280, 720} : kQuadRects[i - 1];
    StoreQuadRecord(base, Scene(kSceneQuadRecords) + i * kSceneQuadStride, rect);
  }
  // The grid: a quad record and a texel for each cell. The whole part of a record's u is the
  // fetch slot of the cell's texture in its draw.
  for (uint32_t cell = 0; cell < kGridCells; ++cell) {
    StoreQuadRecord(base, Grid(kGridRecords) + cell * kSceneQuadStride, GridCellRect(cell),
                    float(cell % kGridCellsPerDraw));
    StoreBE32(base, Grid(kGridTexels) + cell * 4, GridCellTexel(cell));
  }
  StoreBytes(base, Scene(kSceneTextureBytes),
             TiledTextureBytes(SceneTextureTexels(), kSceneTextureSide, kSceneTextureSide));
  StoreBytes(base, Scene(kSceneQuadTextureBytes),
             TiledTextureBytes(QuadTextureTexels(), kQuadTextureSide, kQuadTextureSide));
}

}  // namespace tarnwell_standin
