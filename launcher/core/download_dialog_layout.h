// The update download dialog's controls, laid out from its client size.
#pragma once

#include <cstdint>

#include "core/main_window_model.h"

namespace launcher {

struct DownloadDialogLayout {
  int32_t client_width = 0;  // the client size the controls were laid out for
  int32_t client_height = 0;
  PixelRect status;
  PixelRect progress;
  PixelRect cancel;
};

// The status line and the progress bar from the top, Cancel at the bottom
// right. A client too small to hold them apart (60 dialog units are few
// pixels in a small dialog font) grows to the smallest size that does; the
// dialog is then resized to the returned client size.
DownloadDialogLayout LayOutDownloadDialog(int32_t client_width, int32_t client_height);

}  // namespace launcher
