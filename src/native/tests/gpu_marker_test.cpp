// GPU markers on the frame command list of the device, as the list receives them.
#include "native_renderer/gpu_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_list_hook.h"
#include "context_test_support.h"
#include "native_renderer/render_context.h"
#include "native_renderer/renderer_settings.h"

namespace tw::native {
namespace {

using testing::CommandListHook;
using testing::RunOnGpu;
using GpuMarkerTest = testing::ContextTest;

struct Marker {
  UINT metadata;
  // Holds the terminator as a character of its own, so a marker sent without it compares unequal.
  std::u16string text;  // with its terminating zero
  bool operator==(const Marker&) const = default;
};

// Checks two conditions for a marker: a frame must be open, and the setting must have been on when
// it was first taken.
TEST_F(GpuMarkerTest, AMarkerIsTheWidenedTextOnTheOpenFrameListWhileMarkersWereOnAtFirst) {
  ASSERT_TRUE(InitContext());
  RenderContext& context = Context();
  GpuMarkersSetting().store(true);
  std::vector<Marker> markers;
  RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    const auto mark = [&](const char* text) {
      CommandListHook hook(
          list, &ID3D12GraphicsCommandList::SetMarker,
          [&](UINT metadata, const void* data, UINT size) {
            // The size is in bytes: \"Draw 12\" and its terminator are 8 units or 16 bytes. The
            // text is copied, so it can be compared after the call.
            markers.push_back({metadata, std::u16string(static_cast<const char16_t*>(data),
                                                        size / sizeof(char16_t))});
          });
      SetGpuMarker(text);
    };
    // This call takes the setting while it is on, but records nothing because no frame is open.
    mark("no frame open");
    context.frame_open = true;
    mark("Draw 12");
    // Switching off now comes too late, so \"Resolve\" is still expected.
    GpuMarkersSetting().store(false);
    mark("Resolve");
    context.frame_open = false;
  });
  GpuMarkersSetting().store(false);
  const std::vector<Marker> expected = {{0, std::u16string(u"Draw 12", 8)},
                                        {0, std::u16string(u"Resolve", 8)}};
  EXPECT_EQ(markers, expected) << "the setting is taken at the first call";
}

}  // namespace
}  // namespace tw::native
