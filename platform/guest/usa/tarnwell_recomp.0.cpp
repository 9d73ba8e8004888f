// The mapping table and the image descriptor.
// The code is common/recomp/mapping_table.inc, compiled against this region's tarnwell_pch.h.
#include "recomp/mapping_table.inc"
