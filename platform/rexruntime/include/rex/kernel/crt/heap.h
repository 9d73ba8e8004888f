// The guest C runtime's heap.
#pragma once

#include <cstdint>

namespace rex::memory {
class Memory;
}

namespace rex::kernel::crt {

// Reserves size_mb MiB of guest memory for the guest C heap (once per runtime set-up); false when
// it does not fit or size_mb is not positive.
bool InitHeap(int32_t size_mb, memory::Memory* memory);
// The guest range of the last heap reserved; 0 and 0 before InitHeap.
uint32_t HeapBase();
uint32_t HeapSize();

}  // namespace rex::kernel::crt
