#pragma once

namespace tw::native {

void SetGpuMarker(const char* text);

}  // namespace tw::native
