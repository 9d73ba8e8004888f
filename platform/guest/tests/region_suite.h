// Both regions' test executables run the module tests; their suite names carry the region.
#pragma once

#if TW_GUEST_USA
#define REGION_SUITE(name) Usa##name
#else
#define REGION_SUITE(name) Eu##name
#endif
