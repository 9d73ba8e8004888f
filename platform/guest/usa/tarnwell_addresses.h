// Address table of the USA release: its image, the guest address of every function, hook site and
// data block the stand-in's code names (see tarnwell_table.h), and its import slots. This
// release's addresses live here and nowhere else.
#pragma once

#include <cstdint>

namespace tarnwell_guest {

// Fixes where everything in this release's guest image lies, as compile-time constants and macros
// with no run-time state. tarnwell_pch.h includes this table before tarnwell_module.h, so the
// shared sources built against that header get this region's addresses. The recompiled functions
// also spell their own addresses out in names such as sub_82355CB0 and in return addresses, so an
// entry changed here must still agree with them.
inline constexpr uint32_t kCodeBase = 0x821F0000;
// The code ends, exclusive, at 0x821F0000 + 0x71BAC8 = 0x8290BAC8. The import slots from 828B1E9C
// fall inside this range.
inline constexpr uint32_t kCodeSize = 0x71BAC8;
inline constexpr uint32_t kImageBase = 0x82000000;
// The image ends, exclusive, at 0x82000000 + 0x2320000 = 0x84320000.
inline constexpr uint32_t kImageSize = 0x2320000;

}  // namespace tarnwell_guest

// Of two values written side by side (European, USA), this build's.
#define TW_PICK(eu, usa) usa

// clang-format off
// Functions.
#define TW_ADDR_EntryPoint              82850D60
#define TW_ADDR_GameMain                82355CB0
// GameMain calls this in a loop with StandinData as the pacing object, until the frames done reach
// the frame target.
#define TW_ADDR_FrameRoutine            8252A0D8
// Runs once per frame, right after Present. A second call in the same frame would overwrite the
// previous stamp and shrink the interval the tick is derived from.
#define TW_ADDR_FrameStamp              8252A648
// Rounds down, while the tick rounds to nearest: 1.5 blank periods count as 1 here but as 2 in the
// tick. It divides by a period taken from the pacing rate, so GameMain must store that rate before
// the first frame.
#define TW_ADDR_VblanksSinceStamp       8252A688
#define TW_ADDR_Present                 8252A768
#define TW_ADDR_Swap                    824D9A80
#define TW_ADDR_CreateDevice            824D1DA8
#define TW_ADDR_KickRing                824D2B50
#define TW_ADDR_GraphicsInterrupt       824D2D50
#define TW_ADDR_GammaTableWrite         824D5760
#define TW_ADDR_GammaPwlWrite           824D5858
#define TW_ADDR_GammaRampDispatch       824D9268
// Has no direct caller in the frame routine, which loads it from the first entry of the pacing
// object's function table.
#define TW_ADDR_FrameCallback           82460780
#define TW_ADDR_FrameStatistics         824607B0
// Returns the thread handle in r3. On zero, GameMain reports the failure, skips the wait and
// expects 1000 increments instead of 2000.
#define TW_ADDR_ThreadStart             82538058
#define TW_ADDR_ThreadCreate            824EBFD0
#define TW_ADDR_Sleep                   824EC110
#define TW_ADDR_WorkerEntry             82538E28
#define TW_ADDR_AtomicAdd               82538F28
#define TW_ADDR_GuardedIncrement        82538FA8
#define TW_ADDR_BreakpointStub          82539028
#define TW_ADDR_UnresolvedCallPath      TW_ABSENT
#define TW_ADDR_UnresolvedBranchPath    825C71C0
#define TW_ADDR_GameStartup             82355EB0
#define TW_ADDR_GameUpdate              823560B0
#define TW_ADDR_TitleMode               8241BFA0
#define TW_ADDR_SaveContainerCreate     824E8568
#define TW_ADDR_PhysXReport             82570F68
#define TW_ADDR_SoundEffect             8225CFE0
#define TW_ADDR_ReadPads                823564B0
#define TW_ADDR_PadTriggers             8252A700
#define TW_ADDR_VehicleFrame            823566F8
#define TW_ADDR_CameraLookup            8252FED8
#define TW_ADDR_CameraFollow            82338470
#define TW_ADDR_CameraFree              82339F00
#define TW_ADDR_AimFrame                8233B170
#define TW_ADDR_CarCamera               823387E8
#define TW_ADDR_EffectStep              8254FDA8

// The device library (the functions the native renderer overrides) and the demo scene.
#define TW_ADDR_ObjectAlloc              824D5B50
#define TW_ADDR_PhysicalAlloc            824D5BD0
#define TW_ADDR_CreateBuffer             824D5C50
#define TW_ADDR_CreateFromData           824D5D50
#define TW_ADDR_CreateTexture            824CFC48
#define TW_ADDR_CreateSurface            824CFD68
#define TW_ADDR_CreateVertexBuffer       824D42B0
#define TW_ADDR_CreateIndexBuffer        824D4388
#define TW_ADDR_CreateVertexDeclaration  824D11C8
#define TW_ADDR_CreateVertexShader       824D1658
#define TW_ADDR_CreatePixelShader        824D1470
#define TW_ADDR_ReleaseObject            824D51F8
#define TW_ADDR_UnlockResource           824D52C8
#define TW_ADDR_UnlockBuffer             824D4438
#define TW_ADDR_UnlockSurfaceRect        824CDF30
// Only 0x18 bytes, six instructions, before UnlockSurfaceRect, so the two are easily mixed up.
#define TW_ADDR_UnlockTextureRect        824CDF18
#define TW_ADDR_SetRenderTarget          824CDDD8
#define TW_ADDR_SetDepthStencilSurface   824CDB00
#define TW_ADDR_SetViewport              824CD680
#define TW_ADDR_SetTexture               824CFFC8
#define TW_ADDR_SetStreamSource          824CCE30
#define TW_ADDR_SetIndices               824CCFD8
#define TW_ADDR_SetVertexDeclaration     824D10C0
#define TW_ADDR_SetVertexShader          824D0EF0
#define TW_ADDR_SetPixelShader           824D0D30
#define TW_ADDR_TracedDeviceCall1        824CFF38
#define TW_ADDR_TracedDeviceCall2        824CFAB0
#define TW_ADDR_TracedDeviceCall3        824CF178
#define TW_ADDR_TracedDeviceCall4        824D4EB0
#define TW_ADDR_TracedDeviceCall5        824CF908
#define TW_ADDR_CommandBufferMakeRoom    824D5DD0
#define TW_ADDR_CommandPacketWrite       824D1248
#define TW_ADDR_CommandBufferWait        824D25C8
#define TW_ADDR_DrawVertices             825CDDD0
#define TW_ADDR_DrawIndexedVertices      825CE1C0
#define TW_ADDR_DrawVerticesUP           825CDD88
#define TW_ADDR_Resolve                  824E5508
#define TW_ADDR_ClearF                   824E75C0
#define TW_ADDR_SceneFrame               82539C28
#define TW_ADDR_SceneSetup               82539E28
#define TW_ADDR_SceneDraw                8253A228
#define TW_ADDR_SceneRelease             8253A628
#define TW_ADDR_SceneCopy                8253A6A8
#define TW_ADDR_SceneFill                8253A728
#define TW_ADDR_SceneGridSetup           8253A828
#define TW_ADDR_SceneGridDraw            8253AA28
#define TW_ADDR_SceneGridRelease         8253AC28

// Sites.
#define TW_ADDR_UnresolvedCall          TW_ABSENT
#define TW_ADDR_UnresolvedCallTarget    TW_ABSENT
// Lies 0xC bytes into UnresolvedBranchPath; its target is at 0x30.
#define TW_ADDR_UnresolvedBranch        825C71CC
#define TW_ADDR_UnresolvedBranchTarget  825C71F0
// Here f13 holds the milliseconds left plus the margin, just before truncation to the whole number
// passed to Sleep. With 16 as target, 10 elapsed and a margin of 0.5, 6.5 becomes 6.
#define TW_ADDR_LimiterSite             8252A280
// The branch that leaves the wait loop once r3, the blanks counted, is at least r11, the minimum.
#define TW_ADDR_VblankGateSite          8252A2A4
#define TW_ADDR_EvenPacingSite          8252A2C4
// Stores the unclamped tick from f0. r11 must keep 0x842B0000, because the final store reuses it.
// At 50,000,000 ticks per second a period is 833,333, so an interval of 1,250,000 plus half a
// period, 416,666, divides to 2.
#define TW_ADDR_TickSite                8252A32C
// f0 is already capped at the maximum here; the lower bound and both tick factors are still to
// come.
#define TW_ADDR_TickClampSite           8252A348
#define TW_ADDR_EffectStepSite          8254FE74
// Same address as ThreadStart, so the arguments are still in their registers.
#define TW_ADDR_ThreadNameSite          82538058
#define TW_ADDR_PhysXReportSite         82571028
#define TW_ADDR_SoundEffectSite         8225CFE0
#define TW_ADDR_FrameEndSite            TW_ABSENT
#define TW_ADDR_VehicleFrameSite        823578C8
#define TW_ADDR_CameraFollowAnchorSite  8233850C
#define TW_ADDR_CameraFollowSite        823385B0
#define TW_ADDR_CameraFreeSite          8233A06C
#define TW_ADDR_AimFrameSite            8233B62C
#define TW_ADDR_CarLookViewSite         82338A28
#define TW_ADDR_CarLookYawSite          82338A6C
#define TW_ADDR_CarLookPitchSite        82338A8C
#define TW_ADDR_TitleModeSite           8241BFA0
#define TW_ADDR_DrawMixUpSite           TW_ABSENT
#define TW_ADDR_DrawMixVerticesSite     TW_ABSENT
#define TW_ADDR_DrawMixIndexedSite      TW_ABSENT
#define TW_ADDR_TagVertexBufferSite     TW_ABSENT
#define TW_ADDR_TagIndexBufferSite      TW_ABSENT
#define TW_ADDR_TagTextureSite          TW_ABSENT
#define TW_ADDR_CheckStreamSourceSite   TW_ABSENT
#define TW_ADDR_CheckIndicesSite        TW_ABSENT
#define TW_ADDR_CheckTextureSite        TW_ABSENT

// Data.
#define TW_ADDR_StandinData             842E0000
// The frame routine reaches this as 0x842B0000 - 11344, not through this name, so both must change
// together.
#define TW_ADDR_FrameTick               842AD3B0
#define TW_ADDR_DevicePointer           842AE74C
// Outside the image range, which ends at 0x84320000.
#define TW_ADDR_GpuMemory               A0100000
#define TW_ADDR_TitleBlock              83D7F680
// Without a 0x prefix these digits are a valid decimal literal, so a bare use would compile to the
// wrong address.
#define TW_ADDR_SceneData               84300000
#define TW_ADDR_ObjectPool              84308000
// Leaves 0x8000 bytes before the image ends.
#define TW_ADDR_SceneGridData           84318000

// Import slots, in slot order: F(slot, export). The USA release does not import XGetGameRegion.
#define TW_IMPORT_SLOTS(F)                 \
  F(828B1E9C, KeQueryPerformanceFrequency) \
  F(828B1EAC, KeDelayExecutionThread)      \
  F(828B1EBC, VdSwap)                      \
  F(828B1ECC, ExCreateThread)              \
  F(828B1EDC, NtWaitForSingleObjectEx)     \
  F(828B1EEC, NtClose)                     \
  F(828B1EFC, DbgPrint)                    \
  F(828B1F0C, MmGetPhysicalAddress)        \
  F(828B1F1C, VdInitializeRingBuffer)      \
  F(828B1F2C, VdEnableRingBufferRPtrWriteBack) \
  F(828B1F3C, VdSetGraphicsInterruptCallback) \
  F(828B297C, XamContentCreate)            \
  F(828B298C, XamInputGetState)
// clang-format on
