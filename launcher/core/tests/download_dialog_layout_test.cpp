/*
 * Checks the rectangles LayOutDownloadDialog returns for a client size, first by general rules
 * over small and large sizes, then by exact pixels for one roomy size. Overlap and Inside serve
 * the general rules, measured against the client size the layout returns, which may be larger than
 * the one asked for.
 */
#include "core/download_dialog_layout.h"

#include <gtest/gtest.h>

#include <array>

namespace launcher {
namespace {

// The right and bottom edges are exclusive, so controls that merely touch do not overlap: a bar
// ending at y 38 and one starting at 38 pass.
bool Overlap(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// An empty rectangle fails too, so a control squeezed to nothing is not taken as fitting.
bool Inside(const PixelRect& rect, int32_t width, int32_t height) {
  return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
         rect.x + rect.width <= width && rect.y + rect.height <= height;
}

// Client sizes of 240 by 60 dialog units in fonts from tiny to large: the
// ones Wine's fonts give (about 105 pixels high) once put Cancel over the bar.
TEST(DownloadDialogLayoutTest, ControlsNeverOverlapAndStayInside) {
  struct Case {
    int32_t width;
    int32_t height;
  };
  // 0x0 can only pass if the layout enlarges the client, since each control needs a positive size.
  const Case cases[] = {{0, 0}, {120, 30}, {300, 90}, {360, 105}, {368, 112}, {480, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const DownloadDialogLayout layout = LayOutDownloadDialog(c.width, c.height);
    EXPECT_GE(layout.client_width, c.width);
    EXPECT_GE(layout.client_height, c.height);
    const PixelRect controls[] = {layout.status, layout.progress, layout.cancel};
    for (const PixelRect& control : controls) {
      EXPECT_TRUE(Inside(control, layout.client_width, layout.client_height));
    }
    EXPECT_FALSE(Overlap(layout.status, layout.progress));
    EXPECT_FALSE(Overlap(layout.progress, layout.cancel));
    EXPECT_FALSE(Overlap(layout.status, layout.cancel));
  }
}

TEST(DownloadDialogLayoutTest, ARoomyClientKeepsItsSizeAndTheUsualPlaces) {
  const DownloadDialogLayout layout = LayOutDownloadDialog(480, 150);
  EXPECT_EQ(layout.client_width, 480);
  EXPECT_EQ(layout.client_height, 150);
  EXPECT_EQ(
      (std::array{layout.status.x, layout.status.y, layout.status.width, layout.status.height}),
      (std::array{16, 16, 448, 22}));
  EXPECT_EQ((std::array{layout.progress.x, layout.progress.y, layout.progress.width,
                        layout.progress.height}),
            (std::array{16, 46, 448, 22}));
  // Cancel sits 16 pixels from the right and bottom edges: 480 - 110 - 16 = 354 and 150 - 28 - 16
  // = 106.
  EXPECT_EQ(
      (std::array{layout.cancel.x, layout.cancel.y, layout.cancel.width, layout.cancel.height}),
      (std::array{354, 106, 110, 28}));
}

}  // namespace
}  // namespace launcher
