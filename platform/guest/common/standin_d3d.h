// The stand-in's Direct3D device library and the demo scene that uses it: the fields of the
// device block it keeps, the object layouts the native renderer reads (reference count at +4, a
// buffer's fetch words at +24 and +28, a texture's fetch constant at +28, element arrays ending
// at stream 0xFF), and the scene's data. Objects come from a pool in the image's data; the data
// they describe lies in physical memory, as the GPU needs it. Included by tarnwell_module.h,
// after the address table.
#pragma once

#include <cstdint>

namespace tarnwell_standin {

// Fields of the device block the library keeps, below the render state the renderer reads
// (fetch constants from 0x480, shader constants from 0x780).
inline constexpr uint32_t kDeviceCommandStart = 0x100;   // u32 guest address of the buffer
inline constexpr uint32_t kDeviceCommandEnd = 0x104;     // u32
inline constexpr uint32_t kDeviceCommandWrite = 0x108;   // u32 write position
inline constexpr uint32_t kDeviceCommandRoom = 0x10C;    // u32 times room was made
inline constexpr uint32_t kDeviceRenderTargets = 0x110;  // 4 x u32
inline constexpr uint32_t kDeviceDepthSurface = 0x120;
inline constexpr uint32_t kDeviceVertexShader = 0x124;
inline constexpr uint32_t kDevicePixelShader = 0x128;
inline constexpr uint32_t kDeviceDeclaration = 0x12C;
inline constexpr uint32_t kDeviceIndices = 0x130;
inline constexpr uint32_t kDeviceTracedCalls = 0x134;      // calls of the traced device functions
inline constexpr uint32_t kDeviceStreams = 0x140;          // 2 x {buffer, offset, stride}
inline constexpr uint32_t kDeviceViewport = 0x160;         // the 24-byte viewport record
inline constexpr uint32_t kDeviceTextures = 0x180;         // 32 x u32
inline constexpr uint32_t kDeviceFetchConstants = 0x480;   // 32 x 6 words; vertex: 2 words each
inline constexpr uint32_t kDeviceVertexConstants = 0x780;  // 256 x float4
inline constexpr uint32_t kDevicePixelConstants = 0x1780;  // 256 x float4
inline constexpr uint32_t kFetchConstantSize = 24;
inline constexpr uint32_t kCommandBufferSize = 0x4000;

// The object pool (TW_ADDR(ObjectPool)): two cursors, then 16-byte-aligned objects.
inline constexpr uint32_t kObjectPoolSize = 0x10000;
inline constexpr uint32_t kPoolCursor = 0x0;
inline constexpr uint32_t kPoolPhysicalCursor = 0x4;
inline constexpr uint32_t kPoolFirstObject = 0x10;
// The objects' data: physical memory from here, seen through the view at 0xA0000000.
inline constexpr uint32_t kPhysicalDataStart = 0x00A00000;
inline constexpr uint32_t kPhysicalView = 0xA0000000;

// Every object: a header word, the reference count, a lock count.
inline constexpr uint32_t kObjectHeader = 0;
inline constexpr uint32_t kObjectReferences = 4;
inline constexpr uint32_t kObjectLocks = 8;
// Buffers: fetch word 0 (the physical address; vertex buffers | 3) and 1 (the size in bytes;
// vertex buffers | endian). Index buffers keep 32-bit indices in header bit 31 and their endian
// mode in bits 29-30.
inline constexpr uint32_t kBufferAddressWord = 24;
inline constexpr uint32_t kBufferSizeWord = 28;
inline constexpr uint32_t kBufferObjectSize = 32;
// Textures: width, height, then the fetch constant (six words).
inline constexpr uint32_t kTextureWidth = 12;
inline constexpr uint32_t kTextureHeight = 16;
inline constexpr uint32_t kTextureFetch = 28;
inline constexpr uint32_t kTextureObjectSize = 52;
// Surfaces: width, height, format, EDRAM base.
inline constexpr uint32_t kSurfaceWidth = 12;
inline constexpr uint32_t kSurfaceHeight = 16;
inline constexpr uint32_t kSurfaceFormat = 20;
inline constexpr uint32_t kSurfaceEdramBase = 24;
inline constexpr uint32_t kSurfaceObjectSize = 28;
// Shaders and declarations: the container or element array they were made from.
inline constexpr uint32_t kMadeFrom = 12;
inline constexpr uint32_t kSmallObjectSize = 16;

// Render state the device keeps for the GPU (register shadows the renderer reads; the library
// writes them inline, as the console's SetRenderState does).
inline constexpr uint32_t kDeviceColorMask = 0x28DC;       // bits 0-3: channels written
inline constexpr uint32_t kDeviceScissorTopLeft = 0x28C4;  // x | y << 16
inline constexpr uint32_t kDeviceScissorBottomRight = 0x28C8;
inline constexpr uint32_t kDeviceDepthControl = 0x2934;  // bit 1 test, 2 write, 4-6 function
inline constexpr uint32_t kDeviceBlendControl = 0x2938;
inline constexpr uint32_t kDeviceModeControl = 0x2948;  // bits 0-1 culling
inline constexpr uint32_t kDepthTestWriteLessEqual = 0x2 | 0x4 | 3 << 4;
inline constexpr uint32_t kBlendOneZero = 0x00010001;  // source one, destination zero: no blending

// The demo scene's data (TW_ADDR(SceneData)), written at start-up: shader containers, element
// arrays, the viewport, clear colour, vertices, indices and the textures' tiled bytes; then the
// objects it made. Positions are in pixels of the 1280 x 720 target.
inline constexpr uint32_t kSceneShaders = 0x0000;  // kSceneShaderSlot bytes per container
inline constexpr uint32_t kSceneShaderSlot = 0x400;
inline constexpr uint32_t kSceneElements = 0x1400;        // position, texcoord, end
inline constexpr uint32_t kSceneColourElements = 0x1440;  // position, colour, end
inline constexpr uint32_t kSceneQuadElements = 0x1480;    // rectangle, texture rectangle, end
inline constexpr uint32_t kSceneViewport = 0x14C0;
inline constexpr uint32_t kSceneClearColour = 0x14E0;  // four floats
inline constexpr uint32_t kSceneDepthParameters = 0x14F0;
inline constexpr uint32_t kSceneStrip = 0x1500;         // the user-memory strip, colour vertices
inline constexpr uint32_t kSceneMesh = 0x1580;          // the mesh's 3 x 3 {float3, float2}
inline constexpr uint32_t kSceneMeshIndices = 0x1640;   // its 24 u16 indices
inline constexpr uint32_t kSceneFan = 0x1680;           // the fan's colour vertices
inline constexpr uint32_t kSceneQuadRecords = 0x1700;   // one {float4, float4} per quad
inline constexpr uint32_t kSceneObjects = 0x1800;       // the handles below
inline constexpr uint32_t kSceneTextureBytes = 0x2000;  // 64 x 64 tiled
inline constexpr uint32_t kSceneQuadTextureBytes = 0x6000;  // 32 x 32 tiled
inline constexpr uint32_t kSceneDataSize = 0x8000;

inline constexpr uint32_t kSceneReady = 0x00;
inline constexpr uint32_t kSceneBackBuffer = 0x04;
inline constexpr uint32_t kSceneDepth = 0x08;
inline constexpr uint32_t kSceneMeshBuffer = 0x0C;
inline constexpr uint32_t kSceneIndexBuffer = 0x10;
inline constexpr uint32_t kSceneFanBuffer = 0x14;
inline constexpr uint32_t kSceneQuadBuffer = 0x18;
inline constexpr uint32_t kSceneDeclaration = 0x1C;
inline constexpr uint32_t kSceneColourDeclaration = 0x20;
inline constexpr uint32_t kSceneQuadDeclaration = 0x24;
inline constexpr uint32_t kSceneTexture = 0x28;
inline constexpr uint32_t kSceneQuadTexture = 0x2C;
inline constexpr uint32_t kSceneFrontBuffer = 0x30;    // the resolve target the swap shows
inline constexpr uint32_t kSceneShaderObjects = 0x34;  // one per scene shader, in their order
inline constexpr uint32_t kSceneShaderCount = 5;
inline constexpr uint32_t kSceneObjectsEnd = kSceneShaderObjects + 4 * kSceneShaderCount;
inline constexpr uint32_t kSceneFrames = 0x60;  // frames drawn

inline constexpr uint32_t kSceneMeshStride = 20;
inline constexpr uint32_t kSceneMeshVertices = 9;
inline constexpr uint32_t kSceneMeshIndexCount = 24;
inline constexpr uint32_t kSceneColourStride = 16;
inline constexpr uint32_t kSceneStripVertices = 8;
inline constexpr uint32_t kSceneFanVertices = 8;  // the centre, then the rim closed
inline constexpr uint32_t kSceneQuadStride = 32;
inline constexpr uint32_t kSceneQuadRecordCount = 4;  // the first is not drawn
inline constexpr uint32_t kSceneQuadFirstVertex = 4;  // four vertices a quad: the second record
inline constexpr uint32_t kSceneQuadVertexCount = 12;
inline constexpr uint32_t kSceneRewriteFrames = 120;  // the scene texture's tile is rewritten

// The grid's data (TW_ADDR(SceneGridData)), written at start-up with the scene's: a quad record
// per cell, each cell's texel and the grid's pixel shader container; then the objects it made.
inline constexpr uint32_t kGridRecords = 0x0000;  // {float4, float4} per cell, as the quads'
inline constexpr uint32_t kGridTexels = 0x2100;   // u32 per cell
inline constexpr uint32_t kGridShader = 0x2600;   // kSceneShaderSlot bytes
inline constexpr uint32_t kGridObjects = 0x2A00;  // the handles below
inline constexpr uint32_t kGridBuffer = 0x00;
inline constexpr uint32_t kGridPixelShader = 0x04;
inline constexpr uint32_t kGridTextures = 0x08;  // one per cell
// A grid of small textures, more than 256 as a game keeps alive, each cell a quad showing a
// texture of its own of one colour. The textures are one tile, the smallest a tiled texture is.
inline constexpr uint32_t kGridColumns = 26;
inline constexpr uint32_t kGridRows = 10;
inline constexpr uint32_t kGridCells = kGridColumns * kGridRows;
inline constexpr uint32_t kGridObjectsEnd = kGridTextures + 4 * kGridCells;
inline constexpr uint32_t kGridDataSize = kGridObjects + kGridObjectsEnd;
inline constexpr uint32_t kGridTextureSide = 32;
// The cells are drawn thirteen to a draw, each quad from a fetch slot of its own: a draw's
// descriptor window holds sixteen views, three of them the default views that its empty slots
// read. The grid's draws have equal per-draw blocks, which the renderer uploads once a frame.
inline constexpr uint32_t kGridCellsPerDraw = 13;
static_assert(kGridCells % kGridCellsPerDraw == 0, "every draw of the grid is whole");
static_assert(kGridRecords + kGridCells * kSceneQuadStride <= kGridTexels &&
                  kGridTexels + 4 * kGridCells <= kGridShader,
              "the grid's data overlaps");
// Xenos formats: 8-8-8-8 colour, 24-8 depth. Primitive types: triangle list, fan, strip, quads.
inline constexpr uint32_t kFormat8888 = 6;
inline constexpr uint32_t kFormatDepth24Stencil8 = 22;
inline constexpr uint32_t kPrimitiveTriangleList = 4;
inline constexpr uint32_t kPrimitiveTriangleFan = 5;
inline constexpr uint32_t kPrimitiveTriangleStrip = 6;
inline constexpr uint32_t kPrimitiveQuadList = 13;
// ClearF flags: render target 0 and depth.
inline constexpr uint32_t kClearTargetAndDepth = 0x11;

// The front buffer's size, the render target's and the window's.
inline constexpr uint32_t kFrontBufferWidth = 1280;
inline constexpr uint32_t kFrontBufferHeight = 720;

// Where the scene's pieces lie on the 1280 x 720 target, in pixels (left, top, right, bottom).
struct SceneRect {
  float left, top, right, bottom;
};
inline constexpr SceneRect kMeshRect = {64, 96, 320, 352};     // the scene texture, 4x
inline constexpr SceneRect kStripRect = {64, 320, 1216, 400};  // behind the mesh where they meet
inline constexpr float kFanCentre[2] = {480, 224};
inline constexpr float kFanRadius = 96;
inline constexpr SceneRect kQuadRects[3] = {
    {640, 160, 768, 288}, {800, 160, 928, 288}, {960, 160, 1088, 288}};
inline constexpr float kMeshDepth = 0.5f;
inline constexpr float kStripDepth = 0.75f;
// The grid's cells: small, with a gap between them, so that the grid costs little fill.
inline constexpr float kGridLeft = 278, kGridTop = 412;
inline constexpr float kGridPitch = 28;
inline constexpr float kGridCellSide = 24;
constexpr SceneRect GridCellRect(uint32_t cell) {
  const float left = kGridLeft + kGridPitch * float(cell % kGridColumns);
  const float top = kGridTop + kGridPitch * float(cell / kGridColumns);
  return {left, top, left + kGridCellSide, top + kGridCellSide};
}
inline constexpr uint32_t kFanColour = 0xFFE08020;    // ARGB
inline constexpr uint32_t kStripColour = 0xFF30C050;  // ARGB
inline constexpr float kClearColour[4] = {0.10f, 0.12f, 0.16f, 1.0f};
// The colour that the native shaders of the scene (shaders/standin_shaders.hlsl, MARKER) show
// where a draw's descriptor window holds its texture at a position they do not cover.
inline constexpr uint32_t kUncoveredPositionColour = 0xFFFF00FF;  // ARGB

// Writes the scene's data (the stand-in executable carries none).
void LoadSceneData(uint8_t* base);

}  // namespace tarnwell_standin
