#include "shader_cache_sharing.h"

namespace launcher {

// Sharing is not offered yet: nothing is asked and nothing is sent.
void ShareShaderCache() {}

}  // namespace launcher
