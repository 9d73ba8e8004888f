// Stand-in guest code: threads, reserved stores and interrupt-disabled regions.
// The code is common/recomp/threads.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/threads.inc"
