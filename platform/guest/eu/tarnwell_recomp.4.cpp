// The graphics device, its command ring, its interrupt callback and the display gamma ramp.
// The code is common/recomp/graphics.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/graphics.inc"
