// Import slots: each stub jumps to the runtime's export of its import.
// The code is common/recomp/import_stubs.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/import_stubs.inc"
