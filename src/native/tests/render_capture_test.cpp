// What the capture setters store. The record is process-wide, so the test of its initial state
// comes first.
#include "native_renderer/render_capture.h"

#include <gtest/gtest.h>

#include "guest_memory_fixture.h"
#include "log_capture.h"

namespace tw::native {
namespace {

class RenderCaptureTest : public testing::GuestMemoryTest {};

// The setters in the later tests would leave values behind, so this test depends on running before
// them. The viewport starts as 1280x720 with depth 0 to 1, yet valid is false: usable numbers
// alone do not mean the game has set a viewport.
TEST_F(RenderCaptureTest, NothingIsBoundBeforeTheGameBindsAnything) {
  const CapturedDrawState& state = CapturedState();
  EXPECT_EQ(state.render_target, 0u);
  EXPECT_EQ(state.depth_surface, 0u);
  for (const auto& texture : state.textures) EXPECT_EQ(texture, 0u);
  for (const auto& stream : state.streams) {
    EXPECT_EQ(stream.buffer, 0u);
    EXPECT_EQ(stream.stride, 0u);
  }
  EXPECT_EQ(state.indices, 0u);
  const CapturedViewport viewport = state.Viewport();
  EXPECT_EQ(viewport.x, 0.0f);
  EXPECT_EQ(viewport.y, 0.0f);
  EXPECT_EQ(viewport.width, 1280.0f);
  EXPECT_EQ(viewport.height, 720.0f);
  EXPECT_EQ(viewport.min_z, 0.0f);
  EXPECT_EQ(viewport.max_z, 1.0f);
  EXPECT_FALSE(viewport.valid);
}

TEST_F(RenderCaptureTest, OnlyTargetZeroTheFirstThirtyTwoStagesAndTwoStreamsAreCaptured) {
  CapturedDrawState& state = CapturedState();
  CaptureRenderTarget(0, 0x40001000);
  for (std::uint32_t index : {1u, 2u, 3u}) CaptureRenderTarget(index, 0x40002000);
  EXPECT_EQ(state.render_target, 0x40001000u);
  CaptureRenderTarget(0, 0);
  EXPECT_EQ(state.render_target, 0u);

  CaptureTexture(31, 0x40003000);
  CaptureTexture(32, 0x40004000);
  // As an unsigned number -1 is 0xFFFFFFFF, so an upper bound of 32 rejects it just as it rejects
  // stage 32. A signed comparison would let it through to index before the array.
  CaptureTexture(static_cast<std::uint32_t>(-1), 0x40004000);
  EXPECT_EQ(state.textures[31], 0x40003000u);
  for (std::uint32_t stage = 0; stage < 31; ++stage) EXPECT_NE(state.textures[stage], 0x40004000u);

  CaptureStreamSource(1, 0x40005000, 16, 32);
  CaptureStreamSource(2, 0x40006000, 1, 1);
  CaptureStreamSource(static_cast<std::uint32_t>(-1), 0x40006000, 1, 1);
  EXPECT_EQ(state.streams[1].buffer, 0x40005000u);
  EXPECT_EQ(state.streams[1].offset, 16u);
  EXPECT_EQ(state.streams[1].stride, 32u);
  EXPECT_NE(state.streams[0].buffer, 0x40006000u);

  CaptureDepthSurface(0x40007000);
  CaptureIndices(0x40008000);
  CaptureVertexDeclaration(0x40009000);
  CaptureVertexShader(0x4000A000);
  CapturePixelShader(0x4000B000);
  EXPECT_EQ(state.depth_surface, 0x40007000u);
  EXPECT_EQ(state.indices, 0x40008000u);
  EXPECT_EQ(state.vertex_declaration, 0x40009000u);
  EXPECT_EQ(state.vertex_shader, 0x4000A000u);
  EXPECT_EQ(state.pixel_shader, 0x4000B000u);
}

TEST_F(RenderCaptureTest, AViewportRecordTurnsTheViewportOnAndANullOneOff) {
  // The record takes 24 bytes: X, Y, width and height as 32-bit integers at +0 to +12, then the
  // two depth floats at +16 and +20.
  const std::uint32_t record = block_ + 0x100;
  Store32(record, 10);
  Store32(record + 4, 20);
  Store32(record + 8, 640);
  Store32(record + 12, 360);
  StoreFloat(record + 16, 0.0f);
  StoreFloat(record + 20, 1.0f);
  CaptureViewport(record);
  CapturedViewport viewport = CapturedState().Viewport();
  EXPECT_TRUE(viewport.valid);
  EXPECT_EQ(viewport.x, 10.0f);
  EXPECT_EQ(viewport.y, 20.0f);
  EXPECT_EQ(viewport.width, 640.0f);
  EXPECT_EQ(viewport.height, 360.0f);
  EXPECT_EQ(viewport.min_z, 0.0f);
  EXPECT_EQ(viewport.max_z, 1.0f);

  CaptureViewport(0);
  viewport = CapturedState().Viewport();
  EXPECT_FALSE(viewport.valid);
  EXPECT_EQ(viewport.width, 640.0f) << "the numbers stay";

  // -8 is stored as 0xFFFFFFF8, which would turn into about 4.29 billion if read as unsigned. The
  // depth range is reversed as well, and min_z must stay 1 and not be sorted below max_z.
  Store32(record, static_cast<std::uint32_t>(-8));
  StoreFloat(record + 16, 1.0f);
  StoreFloat(record + 20, 0.0f);
  CaptureViewport(record);
  viewport = CapturedState().Viewport();
  EXPECT_TRUE(viewport.valid);
  EXPECT_EQ(viewport.x, -8.0f) << "X to height are signed integers";
  EXPECT_EQ(viewport.min_z, 1.0f);

  rex::test::LogCapture::Get().Clear();
  // Twenty bytes are left for a 24-byte record, so everything but max_z lies inside the block. The
  // captured state must not change until the whole record is known to be readable, or X would no
  // longer be -8.
  CaptureViewport(block_ + kBlockSize - 20);
  EXPECT_TRUE(CapturedState().Viewport().valid) << "an unreadable record changes nothing";
  EXPECT_EQ(CapturedState().Viewport().x, -8.0f);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("is outside guest memory - not captured"));
}

TEST_F(RenderCaptureTest, GuestFloatsAreReadBigEndianAndChecked) {
  // 0.25 is 0x3E800000, with 3E as its first byte in guest memory, so a little-endian host has to
  // swap the bytes. An unmapped address gives an empty optional, which a caller can tell from a
  // real 0.
  StoreFloat(block_, 0.25f);
  EXPECT_EQ(ReadGuestFloat(block_), 0.25f);
  EXPECT_FALSE(ReadGuestFloat(0x50000000).has_value());
}

}  // namespace
}  // namespace tw::native
