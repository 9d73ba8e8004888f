/*
 * Raises the given size to a minimum before placing anything, and computes each rectangle from the
 * raised size, so the controls never overlap.
 */
#include "core/download_dialog_layout.h"

#include <algorithm>

namespace launcher {
namespace {

constexpr int32_t kMargin = 16;
constexpr int32_t kLineHeight = 22;  // the status line and the progress bar
constexpr int32_t kGap = 8;          // between two controls above each other
constexpr int32_t kButtonWidth = 110;
constexpr int32_t kButtonHeight = 28;

}  // namespace

DownloadDialogLayout LayOutDownloadDialog(int32_t client_width, int32_t client_height) {
  DownloadDialogLayout layout;
  // At least 16 + 110 + 16 = 142 wide, even for zero or negative input.
  layout.client_width = std::max(client_width, kMargin + kButtonWidth + kMargin);
  const int32_t progress_top = kMargin + kLineHeight + kGap;
  // At least 46 + 22 + 8 + 28 + 16 = 120 high; Cancel then starts at 76, exactly one gap below the
  // bar's end at 68.
  layout.client_height =
      std::max(client_height, progress_top + kLineHeight + kGap + kButtonHeight + kMargin);
  const int32_t line_width = layout.client_width - 2 * kMargin;
  layout.status = {kMargin, kMargin, line_width, kLineHeight};
  layout.progress = {kMargin, progress_top, line_width, kLineHeight};
  layout.cancel = {layout.client_width - kMargin - kButtonWidth,
                   layout.client_height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight};
  return layout;
}

}  // namespace launcher
