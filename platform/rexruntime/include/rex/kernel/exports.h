// Kernel exports the guest code module imports; arguments in r3 up, result in r3.
#pragma once

#include "rex/ppc/function.h"

// r3 = the game region (0xFFFF: every region).
PPC_FUNC(__imp__XGetGameRegion);
// r3 = 50000000, the time base frequency.
PPC_FUNC(__imp__KeQueryPerformanceFrequency);
// r3 processor mode, r4 alertable, r5 guest address of a big-endian 64-bit interval in 100 ns
// units (negative: relative); r3 = 0.
PPC_FUNC(__imp__KeDelayExecutionThread);
// r3 guest address of the front buffer, r4 width, r5 height: hands the frame to the graphics
// system (IGraphicsSystem::Swap) and ends the runtime's frame; r3 = 0.
PPC_FUNC(__imp__VdSwap);
// r3 guest address for the handle (u32, may be 0), r4 stack size (rounded up to 64 KiB; 0 gives 64
// KiB), r5 guest address for the thread id (u32, may be 0), r6 XAPI startup routine (0: none), r7
// start address, r8 start context, r9 creation flags (bit 0: suspended); r3 = status.
PPC_FUNC(__imp__ExCreateThread);
// r3 handle, r4 wait mode, r5 alertable, r6 guest address of a big-endian 64-bit timeout (0: for
// ever); r3 = 0 (signalled), 0x102 (timeout) or 0xC0000008 (bad handle).
PPC_FUNC(__imp__NtWaitForSingleObjectEx);
// r3 handle; r3 = 0 or 0xC0000008.
PPC_FUNC(__imp__NtClose);
// r3 guest address of a zero-terminated text (no format arguments are expanded), logged at
// info under "kernel"; r3 = 0.
PPC_FUNC(__imp__DbgPrint);
// r3 guest address of the graphics interrupt callback (0: none), r4 its user data: handed to the
// graphics system (IGraphicsSystem::SetInterruptCallback); r3 = 0.
PPC_FUNC(__imp__VdSetGraphicsInterruptCallback);
// r3 guest address of the command ring, r4 its size log2: handed to the graphics system
// (IGraphicsSystem::InitializeRingBuffer); r3 = 0.
PPC_FUNC(__imp__VdInitializeRingBuffer);
// r3 guest address of the read-pointer write-back word, r4 the block size log2: handed to the
// graphics system (IGraphicsSystem::EnableReadPointerWriteBack); r3 = 0.
PPC_FUNC(__imp__VdEnableRingBufferRPtrWriteBack);
// r3 guest address of a 48-byte X_VIDEO_MODE: filled with the display mode (big-endian).
PPC_FUNC(__imp__VdQueryVideoMode);
// r3 guest address; r3 = its physical address (the address itself outside the physical views).
PPC_FUNC(__imp__MmGetPhysicalAddress);
