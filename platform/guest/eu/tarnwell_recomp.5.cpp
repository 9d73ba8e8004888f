// Stand-in guest code: the game's start-up steps, its per-frame update and the routines they call.
// The code is common/recomp/game_update.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/game_update.inc"
