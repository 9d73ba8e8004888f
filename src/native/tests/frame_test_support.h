// What the frame tests share: the process's renderer context on the device (with guest memory,
// as the texture tests have it), left with no frame open and the GPU idle around each test.
#pragma once

#include "native_renderer.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/render_context.h"
#include "texture_device_fixture.h"

namespace tw::native::testing {

// Waits until the GPU has passed every fence value signalled so far.
inline void WaitIdle(RenderContext& context) {
  EXPECT_EQ(
      rex::ui::d3d12::WaitForFenceValue(context.fence.Get(), context.next_fence_value.load() - 1),
      rex::ui::d3d12::FenceWait::kReached)
      << "waited for the GPU to finish the frames submitted";
}

class FrameTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    TextureDeviceTest::SetUp();
    CloseFrame();
  }
  void TearDown() override {
    CloseFrame();
    TextureDeviceTest::TearDown();
  }
  // Submits an open frame and lets the GPU finish it.
  static void CloseFrame() {
    {
      RecordScope scope("OnSwap");
      SubmitFrame();
    }
    WaitIdle(context());
  }
  // Opens a frame under the recording lock.
  static bool Open() {
    RecordScope scope("ExecuteDraw");
    return BeginFrame();
  }
};

}  // namespace tw::native::testing
