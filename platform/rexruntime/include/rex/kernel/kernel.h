// The kernel initialiser that the runtime config hands to Runtime::Setup.
#pragma once

namespace rex {
class Runtime;
}
namespace rex::system {
class KernelState;
}

namespace rex::kernel {

// Prepares the kernel services the guest imports (the video mode, the exports' state).
void InitializeKernel(Runtime* runtime, system::KernelState* kernel_state);

}  // namespace rex::kernel
