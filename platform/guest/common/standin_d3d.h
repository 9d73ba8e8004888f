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

// The demo scene's data (TW_ADDR(SceneData)), written at start-up: shader containers, element
// arrays, the viewport, clear colour and vertices; then the objects it made.
inline constexpr uint32_t kSceneShaders = 0x0000;  // kSceneShaderSlot bytes per container
inline constexpr uint32_t kSceneShaderSlot = 0x400;
inline constexpr uint32_t kSceneElements = 0x1000;        // position, texcoord, end
inline constexpr uint32_t kSceneColourElements = 0x1040;  // position, colour, end
inline constexpr uint32_t kSceneViewport = 0x1080;
inline constexpr uint32_t kSceneClearColour = 0x10A0;  // four floats
inline constexpr uint32_t kSceneDepthParameters = 0x10B0;
inline constexpr uint32_t kSceneColourVertices = 0x10C0;  // 3 x {float3, colour}
inline constexpr uint32_t kSceneQuad = 0x1100;            // 4 x {float3, float2}
inline constexpr uint32_t kSceneQuadIndices = 0x1160;     // 6 x u16
inline constexpr uint32_t kSceneObjects = 0x1200;         // the handles below
inline constexpr uint32_t kSceneReady = 0x00;
inline constexpr uint32_t kSceneBackBuffer = 0x04;
inline constexpr uint32_t kSceneDepth = 0x08;
inline constexpr uint32_t kSceneVertexBuffer = 0x0C;
inline constexpr uint32_t kSceneIndexBuffer = 0x10;
inline constexpr uint32_t kSceneDeclaration = 0x14;
inline constexpr uint32_t kSceneColourDeclaration = 0x18;
inline constexpr uint32_t kSceneTexture = 0x1C;
inline constexpr uint32_t kSceneResolveTarget = 0x20;
inline constexpr uint32_t kSceneShaderObjects = 0x30;  // one per scene shader, in their order
inline constexpr uint32_t kSceneObjectCount = 12;      // handles from kSceneBackBuffer

inline constexpr uint32_t kSceneQuadStride = 20;
inline constexpr uint32_t kSceneColourStride = 16;
inline constexpr uint32_t kSceneTextureSize = 64;
// Xenos formats: 8-8-8-8 colour, 24-8 depth.
inline constexpr uint32_t kFormat8888 = 6;
inline constexpr uint32_t kFormatDepth24Stencil8 = 22;

// Writes the scene's data (the stand-in executable carries none).
void LoadSceneData(uint8_t* base);

}  // namespace tarnwell_standin
