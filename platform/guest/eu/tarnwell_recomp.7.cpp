// The device library: the command buffer, the draws, the clear and the resolve.
// The code is common/recomp/d3d_commands.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/d3d_commands.inc"
