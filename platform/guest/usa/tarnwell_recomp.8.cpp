// The demo scene.
// The code is common/recomp/scene.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/scene.inc"
