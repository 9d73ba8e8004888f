// Guest code module of the USA release (stand-in): its address table, then the declarations,
// constants and descriptor both regions derive from their tables.
#pragma once

#include "tarnwell_addresses.h"
#include "tarnwell_module.h"
