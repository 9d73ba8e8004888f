// The kernel's display services.
#pragma once

#include "rex/system/video_mode.h"

namespace rex::kernel::xboxkrnl {

// 1280 x 720, progressive, widescreen, high definition, 60 Hz (the setting
// video_mode_refresh_rate may change the rate); fields big-endian.
void VdQueryVideoMode(system::X_VIDEO_MODE* video_mode);

}  // namespace rex::kernel::xboxkrnl
