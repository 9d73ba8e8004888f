// The device library: objects, releases, unlocks, bindings and the traced device functions.
// The code is common/recomp/d3d_resources.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/d3d_resources.inc"
