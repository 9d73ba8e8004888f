// Everything generated guest code and its overrides and hooks include.
#pragma once

#include "rex/ppc/context.h"
#include "rex/ppc/critical_region.h"
#include "rex/ppc/fp_control.h"
#include "rex/ppc/function.h"
#include "rex/ppc/indirect_call.h"
#include "rex/ppc/memory.h"
#include "rex/ppc/mmio.h"
#include "rex/ppc/runtime_services.h"
