// mfmsr and mtmsrd: the guest's interrupt-disabled regions on the runtime's global critical region.
#pragma once

#include <atomic>
#include <cstdint>

#include "rex/ppc/context.h"
#include "rex/ppc/runtime_services.h"

namespace rex::ppc {

inline constexpr uint32_t kMsrEE = 0x8000;
// The bits mtmsrd rS, 1 takes from rS: EE and RI.
inline constexpr uint32_t kMsrL1Mask = 0x8020;

// Regions entered and not yet left, by all guest threads of the process.
inline std::atomic<uint32_t> interrupt_region_depth{0};

// mfmsr rD: EE set only while no thread is inside a region.
inline uint64_t ReadMachineState() {
  std::lock_guard lock(rex::thread::global_critical_region::mutex());
  return interrupt_region_depth.load() == 0 ? kMsrEE : 0;
}

inline void ApplyMachineStateL1(PPCContext& ctx, uint64_t rs) {
  ctx.msr = (ctx.msr & ~kMsrL1Mask) | (static_cast<uint32_t>(rs) & kMsrL1Mask);
}

// The mtmsrd rS, 1 that opens an interrupt-disabled region; regions nest on one thread.
inline void EnterInterruptRegion(PPCContext& ctx, uint64_t rs) {
  ApplyMachineStateL1(ctx, rs);
  rex::thread::global_critical_region::mutex().lock();
  interrupt_region_depth.fetch_add(1);
}

// The mtmsrd rS, 1 that closes it.
inline void LeaveInterruptRegion(PPCContext& ctx, uint64_t rs) {
  ApplyMachineStateL1(ctx, rs);
  interrupt_region_depth.fetch_sub(1);
  rex::thread::global_critical_region::mutex().unlock();
}

}  // namespace rex::ppc
