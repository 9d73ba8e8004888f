// The renderer's file-scope objects that have a destructor, declared in one source file so that
// they are built in a fixed order after the renderer's settings are registered, and destroyed in
// reverse order at a normal exit.
#pragma once

#include "renderer_counters.h"

namespace tw::native {

// The per-frame sample lists that the statistics line reads.
TimingSamples& FrameTimingSamples();

}  // namespace tw::native
