/*
 * Builds a small drawable scene in guest memory and binds it the way a guest would. BuildDrawScene
 * compiles the HLSL into the shader cache, lays out the guest objects and registers them;
 * CaptureDrawScene then binds them for a draw. FetchSceneTextures and FetchColourTexture come
 * after that, pointing fetch slots at textures by writing fetch constants into the device block.
 * Object headers and the device block are big-endian words in virtual memory, while vertices and
 * texels lie at fixed physical addresses.
 */
#include "draw_scene.h"

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "native_renderer/draw_constants.h"
#include "native_renderer/format_tables.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/shader_cache.h"
#include "native_renderer/texture_objects.h"
#include "native_renderer/vertex_declaration.h"
#include "rex/ui/d3d12/d3d_compile.h"
#include "shader_cache_writer.h"

namespace tw::native::testing {

extern const char kDrawSceneHlsl[];

namespace {

// Each key ties a compiled shader in the cache to its registry record, so LoadSceneShaders and
// RegisterShader must use the same one.
constexpr std::uint64_t kVertexShaderKey = 0x5CE0E00000000001;
constexpr std::uint64_t kQuadVertexShaderKey = 0x5CE0E00000000002;
constexpr std::uint64_t kPixelShaderKey = 0x5CE0E00000000003;
constexpr std::uint64_t kTexturePixelShaderKey = 0x5CE0E00000000004;

constexpr std::uint32_t kVertexData = 0x00200000;  // physical
constexpr std::uint32_t kTextureData[2] = {0x00300000, 0x00310000};
constexpr std::uint32_t kTextureSize = 64;

constexpr std::uint32_t kColourTextureSize = 4;
constexpr std::uint32_t kColourTexturePage = 0x1000;

constexpr std::uint32_t kSurfaceSize = 4;
constexpr std::uint32_t kColorFormat = 36;  // R32_FLOAT
constexpr std::uint32_t kDepthFormat = 23;  // D32_FLOAT

// Returns the bytecode, or an empty vector when compilation fails, which LoadSceneShaders takes as
// failure. Compiler messages are not collected.
std::vector<std::uint8_t> Compile(const char* entry_point, const char* profile) {
  ComPtr<ID3DBlob> code;
  if (FAILED(D3DCompile(kDrawSceneHlsl, std::strlen(kDrawSceneHlsl), "draw scene", nullptr, nullptr,
                        entry_point, profile, 0, 0, &code, nullptr)) ||
      !code) {
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
  return {bytes, bytes + code->GetBufferSize()};
}

bool LoadSceneShaders() {
  const std::vector<std::uint8_t> vertex = Compile("VSMain", "vs_5_0");
  const std::vector<std::uint8_t> quad = Compile("VSQuad", "vs_5_0");
  const std::vector<std::uint8_t> pixel = Compile("PSMain", "ps_5_0");
  const std::vector<std::uint8_t> texture = Compile("PSTexture", "ps_5_0");
  if (vertex.empty() || quad.empty() || pixel.empty() || texture.empty()) return false;
  shader_tools::ShaderCacheFile file;
  file.Add(kVertexShaderKey, vertex);
  file.Add(kQuadVertexShaderKey, quad, kShaderQuadInstanced);
  file.Add(kPixelShaderKey, pixel);
  file.Add(kTexturePixelShaderKey, texture);
  return NativeShaderCache().LoadBytes(file.Bytes());
}

// Looks the key up in the shader cache at registration and keeps the result, so LoadSceneShaders
// has to run first.
void RegisterShader(std::uint32_t address, std::uint64_t key, std::uint8_t kind) {
  auto shader = std::make_unique<GuestShader>();
  shader->address = address;
  shader->hash = key;
  shader->kind = kind;
  shader->cache_entry = NativeShaderCache().Find(key);
  StoreShader(std::move(shader));
}

// A linear 2D k_8_8_8_8 texture at the physical address, square, with the smallest pitch that
// holds it (in units of 32 texels), no swap, and each component read from itself.
TextureFetch LinearFetch(std::uint32_t base, std::uint32_t size) {
  // Rounds up to whole units: 64 texels give 2, and 4 texels give 1, so a 4 x 4 texture still has
  // rows of 32 texels.
  const std::uint32_t pitch = (size + 31) / 32;
  // Three bits per component, starting at bit 1: the selectors 0, 1, 2, 3 make 0x688, shifted to
  // 0xD10.
  constexpr std::uint32_t kIdentitySwizzle = (0 | 1 << 3 | 2 << 6 | 3 << 9) << 1;
  // Width and height are stored minus one, the height from bit 13: size 64 gives 0x7E03F. The base
  // shares its word with low flag bits, so it must be aligned.
  return {2u | pitch << 22, base | 6, (size - 1) | (size - 1) << 13, kIdentitySwizzle, 0, 1u << 9};
}

// A slot takes six words, 24 bytes, so word 2 of slot 1 lands 32 bytes past the start of the fetch
// constants. The fetch is in host order; StoreGuestWord swaps each word.
void StoreFetch(rex::memory::Memory& memory, const DrawScene& scene, std::uint32_t slot,
                const TextureFetch& fetch) {
  for (std::uint32_t i = 0; i < 6; ++i) {
    StoreGuestWord(memory, scene.device + kFetchConstantsOffset + 24 * slot + 4 * i, fetch[i]);
  }
}

void RegisterPositionDeclaration(std::uint32_t address) {
  auto declaration = std::make_unique<GuestVertexDecl>();
  declaration->address = address;
  declaration->elements = {PackedVertexElement::Make(0, 0, 1, 0, kUsagePosition, 0)};
  BuildInputLayout(*declaration);
  // The input layout is built before the lock is taken, so only the finished declaration enters
  // the shared map, which then owns it.
  std::lock_guard lock(RegistryMutex());
  VertexDeclRecords()[address] = std::move(declaration);
}

}  // namespace

void StoreGuestWord(rex::memory::Memory& memory, std::uint32_t address, std::uint32_t value) {
  const std::uint32_t swapped = __builtin_bswap32(value);
  std::memcpy(memory.TranslateVirtual(address), &swapped, 4);
}

// On false from the first check the scene is untouched; on false from the final lookups its
// addresses are already filled in.
bool BuildDrawScene(rex::memory::Memory& memory, DrawScene& scene) {
  std::uint32_t block = 0;
  if (!LoadSceneShaders() || !memory.virtual_heap()->Alloc(0x40000, 0x10000, &block) ||
      !memory.image_heap()->AllocFixed(kDevicePointerAddress & ~0xFFFFu, 0x10000)) {
    return false;
  }
  scene.device = block;
  // The pointer must be in guest memory before OnCreateDevice, since the device block is found
  // through it.
  StoreGuestWord(memory, kDevicePointerAddress, scene.device);
  OnCreateDevice();
  StoreGuestWord(memory, scene.device + kBlendControlOffset, 0x00010001);  // no blending
  StoreGuestWord(memory, scene.device + kColorMaskOffset, 0xF);
  // Stores the bits of the float, 0x3F000000 for 0.5; a numeric conversion would store 0.
  StoreGuestWord(memory, scene.device + kPixelConstantsOffset,
                 std::bit_cast<std::uint32_t>(kScenePixelValue));

  // Objects start 64 KiB into the block, clear of the device block, and are 0x100 bytes apart.
  const std::uint32_t objects = block + 0x10000;
  scene.color_target = objects;
  scene.depth_target = objects + 0x100;
  scene.vertex_shader = objects + 0x200;
  scene.quad_vertex_shader = objects + 0x300;
  scene.pixel_shader = objects + 0x400;
  scene.declaration = objects + 0x500;
  scene.vertex_buffer = objects + 0x600;
  scene.textures[0] = objects + 0x700;
  scene.textures[1] = objects + 0x800;
  scene.texture_pixel_shader = objects + 0x900;
  OnCreateSurface(kSurfaceSize, kSurfaceSize, kColorFormat, 0, 0, scene.color_target);
  OnCreateSurface(kSurfaceSize, kSurfaceSize, kDepthFormat, 0, 0, scene.depth_target);
  RegisterShader(scene.vertex_shader, kVertexShaderKey, kVertexShader);
  RegisterShader(scene.quad_vertex_shader, kQuadVertexShaderKey, kVertexShader);
  RegisterShader(scene.pixel_shader, kPixelShaderKey, kPixelShader);
  RegisterShader(scene.texture_pixel_shader, kTexturePixelShaderKey, kPixelShader);
  RegisterPositionDeclaration(scene.declaration);

  // One triangle over the whole target, big-endian floats (endian 2: 32-bit swap).
  const float triangle[] = {-1, -1, -1, 3, 3, -1};
  // The corners (-1,-1), (-1,3) and (3,-1) put the clip-space corner (1,1) on the long edge, so
  // the whole square is covered.
  std::uint8_t* data = memory.TranslatePhysical(kVertexData);
  for (std::size_t i = 0; i < std::size(triangle); ++i) {
    const std::uint32_t word = __builtin_bswap32(std::bit_cast<std::uint32_t>(triangle[i]));
    std::memcpy(data + 4 * i, &word, 4);
  }
  StoreGuestWord(memory, scene.vertex_buffer, 0);
  StoreGuestWord(memory, scene.vertex_buffer + 24, kVertexData);
  // The size is a multiple of 4, which leaves the low two bits free for the endian mode: 24 | 2 is
  // 26.
  StoreGuestWord(memory, scene.vertex_buffer + 28, sizeof(triangle) | 2);
  RegisterBuffer(scene.vertex_buffer, kVertexBuffer);

  for (const std::uint32_t base : kTextureData) {
    // Equal bytes read the same under any byte swap. Each texture fills 0x4000 bytes, well inside
    // the 0x10000 between the two bases.
    std::memset(memory.TranslatePhysical(base), 0x80, kTextureSize * kTextureSize * 4);
  }
  // Registration reports nothing here, so success is judged by looking the objects up again.
  return FindSurface(scene.color_target) && FindSurface(scene.depth_target) &&
         FindBuffer(scene.vertex_buffer) && FindShader(scene.pixel_shader) &&
         FindShader(scene.pixel_shader)->cache_entry;
}

void CaptureDrawScene(const DrawScene& scene) {
  CaptureRenderTarget(0, scene.color_target);
  CaptureDepthSurface(0);
  CaptureViewport(0);
  CaptureVertexShader(scene.vertex_shader);
  CapturePixelShader(scene.pixel_shader);
  CaptureVertexDeclaration(scene.declaration);
  // The stride of 8 is one float2 position. The zero captures that follow clear stream 1, the
  // indices and the texture stages left by earlier draws.
  CaptureStreamSource(0, scene.vertex_buffer, 0, 8);
  CaptureStreamSource(1, 0, 0, 0);
  CaptureIndices(0);
  for (std::uint32_t stage = 0; stage < kCapturedTextureStages; ++stage) CaptureTexture(stage, 0);
}

// Call after CaptureDrawScene, which resets the texture stages to 0 and would undo these captures.
void FetchSceneTextures(rex::memory::Memory& memory, const DrawScene& scene) {
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    StoreFetch(memory, scene, slot, LinearFetch(kTextureData[slot], kTextureSize));
    CaptureTexture(slot, scene.textures[slot]);
  }
}

std::vector<TextureFetch> BuildColourTextures(rex::memory::Memory& memory, std::uint32_t count) {
  std::vector<TextureFetch> fetches;
  for (std::uint32_t i = 0; i < count; ++i) {
    WriteColourTexture(memory, i, i);
    // Texture i starts i pages after the first; its 4 rows of 32 texels take 512 bytes of the
    // page.
    fetches.push_back(LinearFetch(kColourTextureData + i * kColourTexturePage, kColourTextureSize));
  }
  return fetches;
}

void WriteColourTexture(rex::memory::Memory& memory, std::uint32_t texture, std::uint32_t number) {
  const std::uint32_t base = kColourTextureData + texture * kColourTexturePage;
  // Number 300 becomes red 44 and green 1, since 44 + 256 is 300. From 65536 on the casts drop the
  // upper bits and numbers repeat.
  const std::uint8_t texel[4] = {static_cast<std::uint8_t>(number & 0xFF),
                                 static_cast<std::uint8_t>(number >> 8), 0, 0xFF};
  // 4 rows of the 32-texel pitch; the texels a 4 x 4 texture reads are the first 4 of each.
  for (std::uint32_t t = 0; t < 32 * kColourTextureSize; ++t) {
    std::memcpy(memory.TranslatePhysical(base + 4 * t), texel, 4);
  }
}

// Changes only the fetch constants in the device block; unlike FetchSceneTextures, it captures no
// texture object.
void FetchColourTexture(rex::memory::Memory& memory, const DrawScene& scene,
                        const TextureFetch& fetch, std::uint32_t slot) {
  StoreFetch(memory, scene, slot, fetch);
}

}  // namespace tw::native::testing
