// The overrides of the game's Direct3D functions around the stand-in's own functions, in a
// process with the native renderer on (native_hooks_tests) or off (native_hooks_off_tests): with
// it off each override is the game's function alone; with it on the notify and capture overrides
// also tell the registry and the capture, and the suppressed ones do not run the game's function.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "guest_memory_fixture.h"
#include "log_capture.h"
#include "native_graphics_system.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/shader_cache.h"
#include "native_renderer/texture_objects.h"
#include "standin_shaders.h"
#include "tarnwell_pch.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using namespace tarnwell_standin;

#ifndef TW_RENDERER_ON
#error "TW_RENDERER_ON names the process's renderer state"
#endif
// Expected values below are chosen with this constant, so one set of tests serves both processes;
// SetUp checks that the process really is in this state.
constexpr bool kRendererOn = TW_RENDERER_ON;

// Lays out one guest block for each test: the device at its start, the binding test's objects at
// 0x8000 and the stack near its end. Tests call guest functions through Call and then compare what
// the game's function left in guest memory with what the renderer's records hold.
class OverridesTest : public testing::GuestMemoryTest {
 protected:
  // The base class comes first because it provides memory_ and block_. A failed assertion here
  // makes googletest skip the test body, so no test runs with the wrong renderer state.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_EQ(Enabled(), kRendererOn);
    // The stand-in's scene data and object pool lie in the image.
    ASSERT_TRUE(memory_.image_heap()->AllocFixed(TW_ADDR(SceneData), 0x20000));
    // Writes into the image range, so it has to follow the allocation above.
    LoadSceneData(memory_.virtual_membase());
    // The display controller's registers, which the gamma writers write: writes are counted.
    ASSERT_TRUE(memory_.AddVirtualMappedRange(
        kRegisterWindow, 0xFFFF0000, 0x10000, &register_writes_,
        [](void*, void*, std::uint32_t) -> std::uint32_t { return 0; },
        [](void*, void* writes, std::uint32_t, std::uint32_t) { ++*static_cast<int*>(writes); }));
    device_ = block_;
    // Start and write pointer are equal, so the command buffer begins empty and a moved write
    // pointer proves that a packet was written.
    const std::uint32_t commands = kPhysicalView | 0x00100000;
    Store32(device_ + kDeviceCommandStart, commands);
    Store32(device_ + kDeviceCommandWrite, commands);
    Store32(device_ + kDeviceCommandEnd, commands + kCommandBufferSize);
    LogCapture::Get().Clear();
  }

  std::uint8_t* base() { return memory_.virtual_membase(); }
  std::uint32_t Load32(std::uint32_t address) { return rex::ppc::LoadBE32(base(), address); }
  // Calls a guest function (its override where there is one) with r3 to r7; returns r3.
  std::uint32_t Call(PPCFunc* function, std::uint32_t r3, std::uint32_t r4 = 0,
                     std::uint32_t r5 = 0, std::uint32_t r6 = 0, std::uint32_t r7 = 0) {
    // The context starts zeroed, so lr and the arguments left out are 0. The gamma test relies on
    // this when it expects lr=00000000 and r5=00000000 in the traces.
    PPCContext ctx{};
    ctx.r1 = block_ + kBlockSize - 0x1000;  // a stack at the end of the block
    ctx.r3 = r3;
    ctx.r4 = r4;
    ctx.r5 = r5;
    ctx.r6 = r6;
    ctx.r7 = r7;
    function(ctx, base());
    return static_cast<std::uint32_t>(ctx.r3);
  }
  std::uint32_t Scene(std::uint32_t offset) const { return TW_ADDR(SceneData) + offset; }

  std::uint32_t device_ = 0;
  // Raised by the write callback of the mapped register range, which receives this field's address
  // as its context; that range reads as 0.
  int register_writes_ = 0;
};

// Checks each creation twice: the new object's guest memory shows that the game's function ran in
// both states, and the registry holds a record exactly when the renderer is on. Record fields are
// read only under kRendererOn, since the lookup gives null otherwise.
TEST_F(OverridesTest, CreationsRunTheGamesFunctionAndRegisterOnlyWithTheRenderer) {
  const std::uint32_t surface =
      Call(TW_FN(CreateSurface), 640, 360, kFormatDepth24Stencil8, 0, Scene(kSceneDepthParameters));
  ASSERT_NE(surface, 0u);
  EXPECT_EQ(Load32(surface + kSurfaceWidth), 640u);
  EXPECT_EQ(FindSurface(surface) != nullptr, kRendererOn);
  if (kRendererOn) {
    EXPECT_TRUE(FindSurface(surface)->depth);
  }

  const std::uint32_t vertices = Call(TW_FN(CreateVertexBuffer), device_, 80);
  ASSERT_NE(vertices, 0u);
  EXPECT_EQ(Load32(vertices + kObjectReferences), 1u);
  EXPECT_EQ(FindBuffer(vertices) != nullptr, kRendererOn);
  if (kRendererOn) {
    EXPECT_EQ(FindBuffer(vertices)->size, 80u);
  }

  // The last argument, 1, asks for 32-bit indices, which the record must carry as index32.
  const std::uint32_t indices = Call(TW_FN(CreateIndexBuffer), device_, 12, 1);
  EXPECT_EQ(FindBuffer(indices) != nullptr, kRendererOn);
  if (kRendererOn) {
    EXPECT_TRUE(FindBuffer(indices)->index32);
  }

  const std::uint32_t declaration = Call(TW_FN(CreateVertexDeclaration), Scene(kSceneElements));
  EXPECT_EQ(Load32(declaration + kMadeFrom), Scene(kSceneElements));
  EXPECT_EQ(FindVertexDeclaration(declaration) != nullptr, kRendererOn);

  const std::uint32_t texture = Call(TW_FN(CreateTexture), device_, 64, 64, kFormat8888, 4);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(Load32(texture + kTextureFetch) & 3, 2u) << "a texture fetch constant at +28";
  {
    // This reads the shared table directly, so the test takes the registry's lock itself and keeps
    // it only for this block.
    std::lock_guard lock(RegistryMutex());
    EXPECT_EQ(TextureObjects().count(texture), kRendererOn ? 1u : 0u);
  }
}

TEST_F(OverridesTest, ShadersAreRegisteredWithTheirTraceWhileTheSharedBudgetLasts) {
  NativeShaderCache().Load();
  const std::uint32_t vertex = Call(TW_FN(CreateVertexShader), Scene(kSceneShaders));
  // With the one creation above, this makes 61 calls, well over the 40 lines. Pixel and vertex
  // shaders alternate, so both kinds draw on the budget before it runs out, and trace 1 is the
  // first pixel shader.
  for (int i = 0; i < 30; ++i) {
    Call(TW_FN(CreatePixelShader), Scene(kSceneShaders + kSceneShaderSlot));
    Call(TW_FN(CreateVertexShader), Scene(kSceneShaders + 2 * kSceneShaderSlot));
  }
  EXPECT_EQ(Load32(vertex + kMadeFrom), Scene(kSceneShaders));
  EXPECT_EQ(FindShader(vertex) != nullptr, kRendererOn);
  const auto traces = LogCapture::Get().Find("Native trace: Create");
  EXPECT_EQ(traces.size(), kRendererOn ? 40u : 0u) << "vertex and pixel traces share 40 lines";
  if (kRendererOn) {
    EXPECT_EQ(traces[0].text, fmt::format("Native trace: CreateVertexShader container {:08X} -> "
                                          "{:08X}",
                                          Scene(kSceneShaders), vertex));
    EXPECT_EQ(traces[1].text.rfind("Native trace: CreatePixelShader container ", 0), 0u);
    EXPECT_EQ(FindShader(vertex)->fetches.size(), 2u);
  }
}

TEST_F(OverridesTest, AReleaseDropsTheRecordsOfTheLastReferenceOnly) {
  const std::uint32_t buffer = Call(TW_FN(CreateVertexBuffer), device_, 16);
  // Two references make the first release return 1 and keep the record; the second returns 0 and
  // drops it.
  Store32(buffer + kObjectReferences, 2);
  EXPECT_EQ(Call(TW_FN(ReleaseObject), buffer), 1u);
  EXPECT_EQ(FindBuffer(buffer) != nullptr, kRendererOn);
  EXPECT_EQ(Call(TW_FN(ReleaseObject), buffer), 0u);
  EXPECT_EQ(FindBuffer(buffer), nullptr);
  // A dropped record is moved to the retired list rather than destroyed at once, so exactly one
  // buffer is waiting here with the renderer on.
  EXPECT_EQ(TakeRetiredRecords().buffers.size(), kRendererOn ? 1u : 0u);
  EXPECT_EQ(Call(TW_FN(ReleaseObject), 0), 0u) << "release of no object";
}

TEST_F(OverridesTest, EachUnlockMarksTheUnlockedBufferDirty) {
  const std::uint32_t buffer = Call(TW_FN(CreateVertexBuffer), device_, 16);
  // The same buffer goes through all four unlocks, surface and texture ones included: what counts
  // is that its address has a buffer record, not which unlock was called.
  for (PPCFunc* unlock : {TW_FN(UnlockResource), TW_FN(UnlockBuffer), TW_FN(UnlockSurfaceRect),
                          TW_FN(UnlockTextureRect)}) {
    // Reset on each pass, so that every unlock has to set the flag itself instead of inheriting it
    // from creation or from the pass before. With the renderer off there is no record to reset.
    if (GuestBuffer* record = FindBuffer(buffer)) record->dirty = false;
    Store32(buffer + kObjectLocks, 1);
    Call(unlock, buffer);
    EXPECT_EQ(Load32(buffer + kObjectLocks), 0u) << "the game's unlock ran";
    if (kRendererOn) {
      EXPECT_TRUE(FindBuffer(buffer)->dirty);
    }
  }
}

TEST_F(OverridesTest, BindingsRunTheGamesFunctionAndAreCapturedOnlyWithTheRenderer) {
  struct Case {
    const char* what;
    std::function<void()> bind;
    std::uint32_t device_offset;  // where the game's function keeps it
    std::function<std::uint32_t()> captured;
  };
  // A reference to the capture's shared state, so the closures below read the values current after
  // each bind, not a copy made here.
  CapturedDrawState& state = CapturedState();
  // Objects (zeros) in the block; the texture and stream bindings read them.
  const std::uint32_t object = block_ + 0x8000;
  // Each case binds a different address, so a value captured into the wrong slot would not match.
  // Offsets follow the device's arrays: texture stage 5 lies at 5 * 4 = 20 bytes, and stream 1 at
  // 12 bytes, one stream entry on.
  const Case cases[] = {
      {"render target 0", [&] { Call(TW_FN(SetRenderTarget), device_, 0, object); },
       kDeviceRenderTargets, [&] { return state.render_target.load(); }},
      {"depth surface", [&] { Call(TW_FN(SetDepthStencilSurface), device_, object + 3844); },
       kDeviceDepthSurface, [&] { return state.depth_surface.load(); }},
      {"texture stage 5", [&] { Call(TW_FN(SetTexture), device_, 5, object + 128); },
       kDeviceTextures + 20, [&] { return state.textures[5].load(); }},
      {"stream 1", [&] { Call(TW_FN(SetStreamSource), device_, 1, object + 192, 8, 20); },
       kDeviceStreams + 12, [&] { return state.streams[1].buffer.load(); }},
      {"indices", [&] { Call(TW_FN(SetIndices), device_, object + 256); }, kDeviceIndices,
       [&] { return state.indices.load(); }},
      {"declaration", [&] { Call(TW_FN(SetVertexDeclaration), device_, object + 320); },
       kDeviceDeclaration, [&] { return state.vertex_declaration.load(); }},
      {"vertex shader", [&] { Call(TW_FN(SetVertexShader), device_, object + 384); },
       kDeviceVertexShader, [&] { return state.vertex_shader.load(); }},
      {"pixel shader", [&] { Call(TW_FN(SetPixelShader), device_, object + 448); },
       kDevicePixelShader, [&] { return state.pixel_shader.load(); }},
  };
  for (const Case& c : cases) {
    c.bind();
    // Checked first because a device field of 0 would make the comparison below pass without
    // anything having been bound.
    EXPECT_NE(Load32(device_ + c.device_offset), 0u) << c.what;
    EXPECT_EQ(c.captured(), kRendererOn ? Load32(device_ + c.device_offset) : 0u) << c.what;
  }
  Call(TW_FN(SetRenderTarget), device_, 1, object + 512);
  EXPECT_EQ(Load32(device_ + kDeviceRenderTargets + 4), object + 512);
  // Still the address from the first case: binding target 1 must not overwrite the captured target
  // 0.
  EXPECT_EQ(state.render_target, kRendererOn ? object : 0u) << "target 1 is not captured";

  Call(TW_FN(SetViewport), device_, Scene(kSceneViewport));
  EXPECT_EQ(Load32(device_ + kDeviceViewport + 8), kFrontBufferWidth);
  EXPECT_EQ(state.Viewport().valid, kRendererOn);
}

// Watches the device's own command fields, which move only if the game's function runs. The return
// values are the same in both states, so callers cannot tell that a function was suppressed.
TEST_F(OverridesTest, TheCommandBufferFunctionsAreSuppressedWithTheRenderer) {
  const std::uint32_t write = Load32(device_ + kDeviceCommandWrite);
  EXPECT_EQ(Call(TW_FN(CommandPacketWrite), device_, 1, 0, 0, 4), 0u);
  EXPECT_EQ(Load32(device_ + kDeviceCommandWrite) != write, !kRendererOn);
  if (!kRendererOn) {
    EXPECT_EQ(Load32(write + 12), 64u) << "r5 and r6 of 0 became 64";
  }

  // A wait for more room than is left makes room with the game's function only.
  Store32(device_ + kDeviceCommandWrite, Load32(device_ + kDeviceCommandEnd) - 8);
  // Only 8 bytes, two 32-bit words, are left when six are asked for. The game's function then has
  // to make room and counts it once; the suppressed one returns 0 without touching the count.
  EXPECT_EQ(Call(TW_FN(CommandBufferWait), device_, 6), 0u);
  EXPECT_EQ(Load32(device_ + kDeviceCommandRoom), kRendererOn ? 0u : 1u);
  // The draw's packet goes through the (suppressed) writer.
  Store32(device_ + kDeviceCommandWrite, write);
  // The write pointer was put back first, so the draw has room for its packet. The draw returns
  // the device in either state, and only the packet's absence tells them apart.
  EXPECT_EQ(Call(TW_FN(DrawIndexedVertices), device_, 4, 0, 0, 6), device_);
  EXPECT_EQ(Load32(device_ + kDeviceCommandWrite) != write, !kRendererOn);
}

TEST_F(OverridesTest, TheGammaFunctionsRunTheGamesFunctionAndTraceTheirFirstTwelveCalls) {
  const std::uint32_t ramp = device_ + kDeviceGammaRamp;
  // Entry i holds i, 2i and 3i, so a traced sample shows both its index and its component order:
  // entry 32 must read 32,64,96. The largest value, 765, fits easily in 16 bits.
  for (std::uint32_t i = 0; i < kRampEntries; ++i) {
    Store16(ramp + kRampRed + 2 * i, static_cast<std::uint16_t>(i));
    Store16(ramp + kRampGreen + 2 * i, static_cast<std::uint16_t>(2 * i));
    Store16(ramp + kRampBlue + 2 * i, static_cast<std::uint16_t>(3 * i));
  }
  Call(TW_FN(GammaTableWrite), device_, ramp);
  // 256 entries for each of three colours, plus three further register writes, make 771. It is
  // checked before the other writers run, since they add to the same counter.
  EXPECT_EQ(register_writes_, 3 + 3 * 256) << "the game's writer ran";
  const std::string native = kRendererOn ? "true" : "false";
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native gamma trace: table writer(dev, ramp) (native {}) lr=00000000 r3={:08X} r4={:08X} "
      "r5=00000000 [1]=1,2,3 [8]=8,16,24 [32]=32,64,96 [64]=64,128,192 [128]=128,256,384 "
      "[192]=192,384,576 [255]=255,510,765",
      native, device_, ramp)));
  Call(TW_FN(GammaPwlWrite), device_, ramp);
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native gamma trace: pwl writer(dev, ramp) (native {}) lr=00000000 r3={:08X} r4={:08X} "
      "r5=00000000",
      native, device_, ramp)));
  // Two of the 12 lines are already spent. Each dispatcher call takes three, its own first and
  // then one for each of the two writers it calls, so three calls use nine and the fourth gets
  // only its own line: 2 + 3 * 3 + 1 = 12, with four from the dispatcher.
  for (int i = 0; i < 12; ++i) Call(TW_FN(GammaRampDispatch), device_, kFrontBufferFormat, ramp);
  EXPECT_EQ(LogCapture::Get().Find("Native gamma trace:").size(), 12u)
      << "the three functions share the 12 lines, the dispatcher's writers included";
  EXPECT_EQ(LogCapture::Get()
                .Find("Native gamma trace: dispatcher(dev, front buffer format, "
                      "ramp)")
                .size(),
            4u);
}

TEST_F(OverridesTest, TracedDeviceFunctionsRunTheGamesFunction) {
  for (PPCFunc* function :
       {TW_FN(TracedDeviceCall1), TW_FN(TracedDeviceCall2), TW_FN(TracedDeviceCall3),
        TW_FN(TracedDeviceCall4), TW_FN(TracedDeviceCall5)}) {
    EXPECT_EQ(Call(function, device_), 0u);
  }
  // Each of the five game functions adds one to this count in the device, so 5 shows that none was
  // skipped or run twice, whatever the renderer's state.
  EXPECT_EQ(Load32(device_ + kDeviceTracedCalls), 5u);
}

}  // namespace
}  // namespace tw::native
