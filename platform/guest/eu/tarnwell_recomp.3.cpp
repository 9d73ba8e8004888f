// Import slots: each stub jumps to the runtime's export of its import.
#include "tarnwell_pch.h"

PPC_FUNC(sub_828B26A4) { __imp__XGetGameRegion(ctx, base); }
PPC_FUNC(sub_828B26B4) { __imp__KeQueryPerformanceFrequency(ctx, base); }
PPC_FUNC(sub_828B26C4) { __imp__KeDelayExecutionThread(ctx, base); }
PPC_FUNC(sub_828B26D4) { __imp__VdSwap(ctx, base); }
PPC_FUNC(sub_828B26E4) { __imp__ExCreateThread(ctx, base); }
PPC_FUNC(sub_828B26F4) { __imp__NtWaitForSingleObjectEx(ctx, base); }
PPC_FUNC(sub_828B2704) { __imp__NtClose(ctx, base); }
PPC_FUNC(sub_828B2714) { __imp__DbgPrint(ctx, base); }
