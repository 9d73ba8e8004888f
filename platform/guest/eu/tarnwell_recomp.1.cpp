// Stand-in guest code: the entry, the game's main function and its frame.
// The code is common/recomp/main_and_frame.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/main_and_frame.inc"
