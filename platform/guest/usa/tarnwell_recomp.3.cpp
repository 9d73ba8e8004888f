// Import slots: each stub jumps to the runtime's export of its import.
#include "tarnwell_pch.h"

PPC_FUNC(sub_828B1E9C) { __imp__KeQueryPerformanceFrequency(ctx, base); }
PPC_FUNC(sub_828B1EAC) { __imp__KeDelayExecutionThread(ctx, base); }
PPC_FUNC(sub_828B1EBC) { __imp__VdSwap(ctx, base); }
PPC_FUNC(sub_828B1ECC) { __imp__ExCreateThread(ctx, base); }
PPC_FUNC(sub_828B1EDC) { __imp__NtWaitForSingleObjectEx(ctx, base); }
PPC_FUNC(sub_828B1EEC) { __imp__NtClose(ctx, base); }
PPC_FUNC(sub_828B1EFC) { __imp__DbgPrint(ctx, base); }
