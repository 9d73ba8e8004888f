// Guest code module of the European/PAL release (stand-in): image constants, the functions it
// defines, the imports it calls and the image descriptor.
#pragma once

#include <cstdint>

#include "rex/chrono.h"
#include "rex/kernel/exports.h"
#include "rex/ppc/ppc.h"
#include "tarnwell_support.h"

namespace tarnwell_guest {

inline constexpr uint32_t kCodeBase = 0x821F0000;
inline constexpr uint32_t kCodeSize = 0x71C2C8;
inline constexpr uint32_t kImageBase = 0x82000000;
inline constexpr uint32_t kImageSize = 0x2320000;
inline constexpr uint32_t kIndirectTableBase = kImageBase + kImageSize;
inline constexpr uint32_t kEntryPoint = 0x82851A58;
inline constexpr bool kIsUsaBuild = false;
// Guest functions the stand-in's data points at.
inline constexpr uint32_t kFrameCallback = 0x82460A10;
inline constexpr uint32_t kWorkerEntry = 0x82531200;

// The stand-in's own data, in the image's data section.
inline constexpr uint32_t kStandinData = 0x842F0000;

}  // namespace tarnwell_guest

#define PPC_CALL_INDIRECT_FUNC(target)                                                            \
  rex::ppc::CallIndirect(ctx, base, target, tarnwell_guest::kCodeBase, tarnwell_guest::kCodeSize, \
                         tarnwell_guest::kIndirectTableBase)

// Imported by this release: the stubs of its import slots jump to these.
PPC_FUNC(__imp__XGetGameRegion);
PPC_FUNC(__imp__KeQueryPerformanceFrequency);
PPC_FUNC(__imp__KeDelayExecutionThread);
PPC_FUNC(__imp__VdSwap);
PPC_FUNC(__imp__ExCreateThread);
PPC_FUNC(__imp__NtWaitForSingleObjectEx);
PPC_FUNC(__imp__NtClose);
PPC_FUNC(__imp__DbgPrint);

// Import slot stubs, for calls that reach an import through the mapping table.
PPC_EXTERN_FUNC(sub_828B26A4);  // XGetGameRegion
PPC_EXTERN_FUNC(sub_828B26B4);  // KeQueryPerformanceFrequency
PPC_EXTERN_FUNC(sub_828B26C4);  // KeDelayExecutionThread
PPC_EXTERN_FUNC(sub_828B26D4);  // VdSwap
PPC_EXTERN_FUNC(sub_828B26E4);  // ExCreateThread
PPC_EXTERN_FUNC(sub_828B26F4);  // NtWaitForSingleObjectEx
PPC_EXTERN_FUNC(sub_828B2704);  // NtClose
PPC_EXTERN_FUNC(sub_828B2714);  // DbgPrint

// Game functions.
PPC_EXTERN_RECOMP_FUNC(82355F00);  // game main
PPC_EXTERN_RECOMP_FUNC(82460A10);  // frame callback (reached through its function table)
PPC_EXTERN_FUNC(sub_82460A40);     // frame statistics: host override
PPC_EXTERN_FUNC(__imp__sub_82460A40);
PPC_EXTERN_RECOMP_FUNC(824DA330);  // Swap (device r3, front buffer r4)
PPC_EXTERN_RECOMP_FUNC(825224B0);  // frame routine (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(82522A20);  // frame stamp (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(82522A60);  // vertical blanks since the stamp (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(82522B40);  // present (pacing object r3)
PPC_EXTERN_RECOMP_FUNC(82530430);  // thread-start routine (parameter block r4)
PPC_EXTERN_RECOMP_FUNC(82531200);  // worker thread entry
PPC_EXTERN_RECOMP_FUNC(82531300);  // atomic add (word r3, amount r4) -> old value
PPC_EXTERN_RECOMP_FUNC(82531380);  // guarded increment in an interrupt-disabled region
PPC_EXTERN_RECOMP_FUNC(82531400);  // breakpoint stub (a trap alone)
PPC_EXTERN_RECOMP_FUNC(825BDEC0);  // holds an unresolved call
PPC_EXTERN_RECOMP_FUNC(825C9A20);  // thread-creation function (stack r4, start r5, context r6)
PPC_EXTERN_RECOMP_FUNC(825C9B60);  // sleep (milliseconds r3)
PPC_EXTERN_RECOMP_FUNC(82851A58);  // entry point

// The image descriptor and its mapping table.
extern const PPCFuncMapping TarnwellFuncMappings[];
extern const rex::PPCImageInfo TarnwellImageInfo;

#include "standin_game.h"
