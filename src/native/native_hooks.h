// The overrides of the game's Direct3D functions (defined as the guest functions they replace),
// their settings, and the Direct3D 12 GPU-validation switch of start-up.
#pragma once

#include <cstdint>

// Turns on the Direct3D 12 debug layer with GPU-based validation when tw_d3d12_gpu_validation
// is on; called once after logging is set up and before any device exists.
void TWEnableGpuValidation();

namespace tw::native {

// Logs an entry of the game's Direct3D library with the calling guest thread, when
// tw_native_trace is on, for guest threads named "XThread...", at most 30000 lines per run.
void XdkTrace(const char* label, std::uint64_t r3, std::uint64_t r4, std::uint64_t r5);

}  // namespace tw::native
