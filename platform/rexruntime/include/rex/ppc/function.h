// Guest functions, the mapping table and the image descriptor of the guest code module.
#pragma once

#include <cstdint>

#include "rex/ppc/context.h"

namespace rex::system {
class KernelState;
}

// A guest function: the calling thread's context and the guest memory base.
using PPCFunc = void(PPCContext& ctx, uint8_t* base);

// One mapping table entry; the table is sorted by guest address and ends in an all-zero entry.
struct PPCFuncMapping {
  uint32_t guest;
  uint32_t padding;  // always zero
  PPCFunc* host;
};
static_assert(sizeof(PPCFuncMapping) == 16);

namespace rex {

// The image descriptor: a constant of the guest code module.
struct PPCImageInfo {
  uint32_t code_base;
  uint32_t code_size;
  uint32_t image_base;
  uint32_t image_size;
  const PPCFuncMapping* func_mappings;
  bool init_guest_heap;  // initialise the guest C heap after setup
  void (*post_setup)(rex::system::KernelState* kernel_state);
  uint8_t reserved[8];
};

}  // namespace rex

// Declares or defines the guest function at a generated name (sub_<ADDR>, __imp__<Name>).
#define PPC_FUNC(name) void name(PPCContext& ctx, uint8_t* base)
#define PPC_EXTERN_FUNC(name) extern PPCFunc name
