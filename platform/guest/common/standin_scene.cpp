// The demo scene's data, as the stand-in executable would carry it in its data section.
#include <bit>

#include "standin_shaders.h"
#include "tarnwell_pch.h"

namespace tarnwell_standin {
namespace {

// Guest vertex element types: float3, float2, a D3DCOLOR; the end marker's type.
constexpr uint32_t kElementFloat3 = 0x002A23B9;
constexpr uint32_t kElementFloat2 = 0x002C23A5;
constexpr uint32_t kElementColor = 0x00182886;
constexpr uint32_t kElementUnused = 0xFFFFFFFF;
constexpr uint8_t kUsagePosition = 0;
constexpr uint8_t kUsageTexcoord = 5;
constexpr uint8_t kUsageColor = 10;
// The depth surface follows the colour surface in EDRAM (tiles of 80 x 16 samples).
constexpr uint32_t kDepthEdramBase = 1280 / 80 * 720 / 16;

uint32_t Scene(uint32_t offset) { return TW_ADDR(SceneData) + offset; }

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

}  // namespace

void LoadSceneData(uint8_t* base) {
  using namespace rex::ppc;
  std::memset(GuestToHost(base, Scene(0)), 0, kSceneObjects + 0x100);
  uint32_t slot = Scene(kSceneShaders);
  for (const StandinShader& shader : StandinShaders()) {
    const std::vector<uint8_t> container = StandinShaderContainer(shader);
    std::memcpy(GuestToHost(base, slot), container.data(), container.size());
    slot += kSceneShaderSlot;
  }
  StoreElement(base, Scene(kSceneElements), 0, 0, kElementFloat3, kUsagePosition);
  StoreElement(base, Scene(kSceneElements) + 12, 0, 12, kElementFloat2, kUsageTexcoord);
  StoreElement(base, Scene(kSceneElements) + 24, 0xFF, 0, kElementUnused, 0);
  StoreElement(base, Scene(kSceneColourElements), 0, 0, kElementFloat3, kUsagePosition);
  StoreElement(base, Scene(kSceneColourElements) + 12, 0, 12, kElementColor, kUsageColor);
  StoreElement(base, Scene(kSceneColourElements) + 24, 0xFF, 0, kElementUnused, 0);
  // X, Y, width and height as integers, then MinZ and MaxZ.
  StoreBE32(base, Scene(kSceneViewport), 0);
  StoreBE32(base, Scene(kSceneViewport) + 4, 0);
  StoreBE32(base, Scene(kSceneViewport) + 8, kFrontBufferWidth);
  StoreBE32(base, Scene(kSceneViewport) + 12, kFrontBufferHeight);
  StoreFloats(base, Scene(kSceneViewport) + 16, {0.0f, 1.0f});
  StoreFloats(base, Scene(kSceneClearColour), {0.10f, 0.12f, 0.16f, 1.0f});
  StoreBE32(base, Scene(kSceneDepthParameters), kDepthEdramBase);
  // A quad in the middle of the screen, in pixels, with its texture coordinates.
  StoreFloats(base, Scene(kSceneQuad), {320, 180, 0.5f, 0, 0, 960, 180, 0.5f, 1, 0,
                                        960, 540, 0.5f, 1, 1, 320, 540, 0.5f, 0, 1});
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  for (uint32_t i = 0; i < 6; ++i) StoreBE16(base, Scene(kSceneQuadIndices) + 2 * i, indices[i]);
  // A triangle in the lower left corner, red, green and blue at its corners (ARGB words).
  const float corners[3][2] = {{80, 680}, {280, 680}, {180, 560}};
  const uint32_t colours[3] = {0xFFE04030, 0xFF40E030, 0xFF3040E0};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t vertex = Scene(kSceneColourVertices) + i * kSceneColourStride;
    StoreFloats(base, vertex, {corners[i][0], corners[i][1], 0.5f});
    StoreBE32(base, vertex + 12, colours[i]);
  }
}

}  // namespace tarnwell_standin
