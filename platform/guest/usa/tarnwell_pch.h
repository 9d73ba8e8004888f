// Guest code module of the USA release (stand-in): image constants, the functions it
// defines, the imports it calls and the image descriptor.
#pragma once

#include <cstdint>

#include "rex/chrono.h"
#include "rex/kernel/exports.h"
#include "rex/ppc/ppc.h"
#include "tarnwell_support.h"

namespace tarnwell_guest {

inline constexpr uint32_t kCodeBase = 0x821F0000;
inline constexpr uint32_t kCodeSize = 0x71BAC8;
inline constexpr uint32_t kImageBase = 0x82000000;
inline constexpr uint32_t kImageSize = 0x2320000;
inline constexpr uint32_t kIndirectTableBase = kImageBase + kImageSize;
inline constexpr uint32_t kEntryPoint = 0x82850D60;
inline constexpr bool kIsUsaBuild = true;
// Guest functions the stand-in's data points at.
inline constexpr uint32_t kFrameCallback = 0x82460780;
inline constexpr uint32_t kWorkerEntry = 0x82538E28;

// The stand-in's own data, in the image's data section.
inline constexpr uint32_t kStandinData = 0x842E0000;

}  // namespace tarnwell_guest

#define PPC_CALL_INDIRECT_FUNC(target)                                                            \
  rex::ppc::CallIndirect(ctx, base, target, tarnwell_guest::kCodeBase, tarnwell_guest::kCodeSize, \
                         tarnwell_guest::kIndirectTableBase)

// Imported by this release (it does not import XGetGameRegion): the stubs of its import slots jump
// to these.
PPC_FUNC(__imp__KeQueryPerformanceFrequency);
PPC_FUNC(__imp__KeDelayExecutionThread);
PPC_FUNC(__imp__VdSwap);
PPC_FUNC(__imp__ExCreateThread);
PPC_FUNC(__imp__NtWaitForSingleObjectEx);
PPC_FUNC(__imp__NtClose);
PPC_FUNC(__imp__DbgPrint);

// Import slot stubs, for calls that reach an import through the mapping table.
PPC_EXTERN_FUNC(sub_828B1E9C);  // KeQueryPerformanceFrequency
PPC_EXTERN_FUNC(sub_828B1EAC);  // KeDelayExecutionThread
PPC_EXTERN_FUNC(sub_828B1EBC);  // VdSwap
PPC_EXTERN_FUNC(sub_828B1ECC);  // ExCreateThread
PPC_EXTERN_FUNC(sub_828B1EDC);  // NtWaitForSingleObjectEx
PPC_EXTERN_FUNC(sub_828B1EEC);  // NtClose
PPC_EXTERN_FUNC(sub_828B1EFC);  // DbgPrint

// Game functions.
PPC_EXTERN_RECOMP_FUNC(82355CB0);  // game main
PPC_EXTERN_RECOMP_FUNC(82460780);  // frame callback (reached through its function table)
PPC_EXTERN_FUNC(sub_824607B0);     // frame statistics: host override
PPC_EXTERN_FUNC(__imp__sub_824607B0);
PPC_EXTERN_RECOMP_FUNC(824D9A80);  // Swap (device r3, front buffer r4)
PPC_EXTERN_RECOMP_FUNC(8252A0D8);  // frame routine (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(8252A648);  // frame stamp (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(8252A688);  // vertical blanks since the stamp (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(8252A768);  // present (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(82538058);  // thread-start routine (parameter block r4)
PPC_EXTERN_RECOMP_FUNC(82538E28);  // worker thread entry
PPC_EXTERN_RECOMP_FUNC(82538F28);  // atomic add (word r3, amount r4) -> old value
PPC_EXTERN_RECOMP_FUNC(82538FA8);  // guarded increment in an interrupt-disabled region
PPC_EXTERN_RECOMP_FUNC(82539028);  // breakpoint stub (a trap alone)
PPC_EXTERN_RECOMP_FUNC(825C71C0);  // holds an unresolved branch
PPC_EXTERN_RECOMP_FUNC(824EBFD0);  // thread-creation function (stack r4, start r5, context r6)
PPC_EXTERN_RECOMP_FUNC(824EC110);  // sleep (milliseconds r3)
PPC_EXTERN_RECOMP_FUNC(82850D60);  // entry point

// The image descriptor and its mapping table.
extern const PPCFuncMapping TarnwellFuncMappings[];
extern const rex::PPCImageInfo TarnwellImageInfo;

#include "standin_game.h"
