// Address table of the European/PAL release: its image, the guest address of every function,
// hook site and data block the stand-in's code names (see tarnwell_table.h), and its import
// slots. This release's addresses live here and nowhere else.
#pragma once

#include <cstdint>

namespace tarnwell_guest {

// Gives code shared by two regions one build's guest addresses. TW_ENTRY pastes TW_ADDR_ before a
// name to reach its bare digits, from which TW_ADDR forms a number and TW_FN a symbol such as
// sub_82355F00. The function list turns the entries into declarations and the table that host
// code's addresses are checked against, while TW_SITE ties site entries to offsets inside
// functions. These definitions must precede tarnwell_module.h, whose constants read the image
// bounds, TW_PICK and several entries.
inline constexpr uint32_t kCodeBase = 0x821F0000;
// The code range ends, exclusively, at 0x821F0000 + 0x71C2C8 = 0x8290C2C8. The function entries
// and import slots below lie inside it.
inline constexpr uint32_t kCodeSize = 0x71C2C8;
inline constexpr uint32_t kImageBase = 0x82000000;
// The size also places the indirect-call table: kIndirectTableBase is 0x82000000 + 0x2320000 =
// 0x84320000, the first address after the image. Changing it moves that table.
inline constexpr uint32_t kImageSize = 0x2320000;

}  // namespace tarnwell_guest

// Of two values written side by side (European, USA), this build's.
#define TW_PICK(eu, usa) eu

// clang-format off
// Functions.
#define TW_ADDR_EntryPoint              82851A58
#define TW_ADDR_GameMain                82355F00
#define TW_ADDR_FrameRoutine            825224B0
#define TW_ADDR_FrameStamp              82522A20
#define TW_ADDR_VblanksSinceStamp       82522A60
#define TW_ADDR_Present                 82522B40
#define TW_ADDR_Swap                    824DA330
#define TW_ADDR_CreateDevice            824D2658
#define TW_ADDR_KickRing                824D3400
#define TW_ADDR_GraphicsInterrupt       824D3600
#define TW_ADDR_GammaTableWrite         824D6010
#define TW_ADDR_GammaPwlWrite           824D6108
#define TW_ADDR_GammaRampDispatch       824D9B18
#define TW_ADDR_FrameCallback           82460A10
// Host code spells this address out again in its European/USA pair, so an edit here must be
// matched there or the IsGuestFunction assertion stops the build.
#define TW_ADDR_FrameStatistics         82460A40
#define TW_ADDR_ThreadStart             82530430
#define TW_ADDR_ThreadCreate            825C9A20
#define TW_ADDR_Sleep                   825C9B60
#define TW_ADDR_WorkerEntry             82531200
#define TW_ADDR_AtomicAdd               82531300
#define TW_ADDR_GuardedIncrement        82531380
#define TW_ADDR_BreakpointStub          82531400
#define TW_ADDR_UnresolvedCallPath      825BDEC0
// TW_HAS yields 0 here: the paste makes TW_ABSENT_PROBE_TW_ABSENT, which expands to "~, 1", so
// TW_SECOND picks 1 and TW_NOT_1 gives 0. TW_IF_HAS then drops the declaration and the kFunctions
// entry. TW_ABSENT itself must stay undefined as a macro, or the paste would no longer match the
// probe.
#define TW_ADDR_UnresolvedBranchPath    TW_ABSENT
#define TW_ADDR_GameStartup             82356100
#define TW_ADDR_GameUpdate              82356300
#define TW_ADDR_TitleMode               8241C840
#define TW_ADDR_SaveContainerCreate     825C2560
#define TW_ADDR_PhysXReport             82569290
#define TW_ADDR_SoundEffect             8225D0B8
#define TW_ADDR_ReadPads                82356700
#define TW_ADDR_PadTriggers             82522AD8
#define TW_ADDR_VehicleFrame            82356948
#define TW_ADDR_CameraLookup            825282B0
#define TW_ADDR_CameraFollow            823386C0
#define TW_ADDR_CameraFree              8233A150
#define TW_ADDR_AimFrame                8233B3C0
#define TW_ADDR_CarCamera               82338A38
#define TW_ADDR_EffectStep              82548180

// The device library (the functions the native renderer overrides) and the demo scene.
#define TW_ADDR_ObjectAlloc              824D6400
#define TW_ADDR_PhysicalAlloc            824D6480
#define TW_ADDR_CreateBuffer             824D6500
#define TW_ADDR_CreateFromData           824D6600
#define TW_ADDR_CreateTexture            824D04F8
#define TW_ADDR_CreateSurface            824D0618
#define TW_ADDR_CreateVertexBuffer       824D4B60
#define TW_ADDR_CreateIndexBuffer        824D4C38
#define TW_ADDR_CreateVertexDeclaration  824D1A78
#define TW_ADDR_CreateVertexShader       824D1F08
#define TW_ADDR_CreatePixelShader        824D1D20
#define TW_ADDR_ReleaseObject            824D5AA8
#define TW_ADDR_UnlockResource           824D5B78
#define TW_ADDR_UnlockBuffer             824D4CE8
#define TW_ADDR_UnlockSurfaceRect        824CE7E0
#define TW_ADDR_UnlockTextureRect        824CE7C8
#define TW_ADDR_SetRenderTarget          824CE688
#define TW_ADDR_SetDepthStencilSurface   824CE3B0
#define TW_ADDR_SetViewport              824CDF30
#define TW_ADDR_SetTexture               824D0878
#define TW_ADDR_SetStreamSource          824CD6E0
#define TW_ADDR_SetIndices               824CD888
#define TW_ADDR_SetVertexDeclaration     824D1970
#define TW_ADDR_SetVertexShader          824D17A0
#define TW_ADDR_SetPixelShader           824D15E0
#define TW_ADDR_TracedDeviceCall1        824D07E8
#define TW_ADDR_TracedDeviceCall2        824D0358
#define TW_ADDR_TracedDeviceCall3        824CFA28
#define TW_ADDR_TracedDeviceCall4        824D5760
#define TW_ADDR_TracedDeviceCall5        824D01B8
#define TW_ADDR_CommandBufferMakeRoom    824D6680
#define TW_ADDR_CommandPacketWrite       824D1AF8
#define TW_ADDR_CommandBufferWait        824D2E78
#define TW_ADDR_DrawVertices             825CD7E8
#define TW_ADDR_DrawIndexedVertices      825CDBD8
#define TW_ADDR_DrawVerticesUP           825CD7A0
#define TW_ADDR_Resolve                  824E5DB8
#define TW_ADDR_ClearF                   824E7E70
#define TW_ADDR_SceneFrame               82532000
#define TW_ADDR_SceneSetup               82532200
#define TW_ADDR_SceneDraw                82532600
#define TW_ADDR_SceneRelease             82532A00
#define TW_ADDR_SceneCopy                82532A80
#define TW_ADDR_SceneFill                82532B00
#define TW_ADDR_SceneGridSetup           82532C00
#define TW_ADDR_SceneGridDraw            82532E00
#define TW_ADDR_SceneGridRelease         82533000

// Sites.
#define TW_ADDR_UnresolvedCall          825BDED0
// No function entry has this address, so IsGuestFunction is false for it; it is only the
// destination named for the call at UnresolvedCallPath + 0x10.
#define TW_ADDR_UnresolvedCallTarget    825BDE18
#define TW_ADDR_UnresolvedBranch        TW_ABSENT
// Kept although the build lacks it, because a name with no entry at all counts as present to
// TW_HAS.
#define TW_ADDR_UnresolvedBranchTarget  TW_ABSENT
// Lies at FrameRoutine + 0x1A8. The next four sites are in the same routine, at +0x1CC, +0x1EC,
// +0x254 and +0x270, so moving FrameRoutine means moving all five, and FrameEndSite with them.
#define TW_ADDR_LimiterSite             82522658
#define TW_ADDR_VblankGateSite          8252267C
#define TW_ADDR_EvenPacingSite          8252269C
#define TW_ADDR_TickSite                82522704
#define TW_ADDR_TickClampSite           82522720
// EffectStep + 0xCC, the offset a TW_SITE in that function has to state for this build.
#define TW_ADDR_EffectStepSite          8254824C
#define TW_ADDR_ThreadNameSite          82530430
#define TW_ADDR_PhysXReportSite         82569350
#define TW_ADDR_SoundEffectSite         8225D0B8
// Equals the FrameRoutine entry, offset 0, despite being listed apart from the routine's other
// sites.
#define TW_ADDR_FrameEndSite            825224B0
#define TW_ADDR_VehicleFrameSite        82357B18
// CameraFollow + 0x9C, ahead of CameraFollowSite at +0x140 in the same function.
#define TW_ADDR_CameraFollowAnchorSite  8233875C
#define TW_ADDR_CameraFollowSite        82338800
#define TW_ADDR_CameraFreeSite          8233A2BC
#define TW_ADDR_AimFrameSite            8233B87C
// The three car-look sites sit in CarCamera at +0x240, +0x284 and +0x2A4.
#define TW_ADDR_CarLookViewSite         82338C78
#define TW_ADDR_CarLookYawSite          82338CBC
#define TW_ADDR_CarLookPitchSite        82338CDC
#define TW_ADDR_TitleModeSite           8241C840
#define TW_ADDR_DrawMixUpSite           825CD7A0
#define TW_ADDR_DrawMixVerticesSite     825CD7E8
#define TW_ADDR_DrawMixIndexedSite      825CDBD8
// Inside CreateVertexBuffer at +0x1C, not at its entry; TagIndexBufferSite has the same offset in
// CreateIndexBuffer, while TagTextureSite is at CreateTexture + 0xB4.
#define TW_ADDR_TagVertexBufferSite     824D4B7C
#define TW_ADDR_TagIndexBufferSite      824D4C54
#define TW_ADDR_TagTextureSite          824D05AC
// This and the next two sites are the entry addresses of SetStreamSource, SetIndices and
// SetTexture.
#define TW_ADDR_CheckStreamSourceSite   824CD6E0
#define TW_ADDR_CheckIndicesSite        824CD888
#define TW_ADDR_CheckTextureSite        824D0878

// Data.
#define TW_ADDR_StandinData             842F0000
#define TW_ADDR_FrameTick               842AD3B0
// The low half, 0xE74C, is negative as a signed displacement (-0x18B4), so HighAdjusted gives
// 0x842B0000 rather than 0x842A0000, and 0x842B0000 - 0x18B4 returns this address.
#define TW_ADDR_DevicePointer           842AE74C
// Outside the image range, unlike the other data entries.
#define TW_ADDR_GpuMemory               A0100000
#define TW_ADDR_TitleBlock              83D7F688
// There are 0x8000 bytes from here to ObjectPool, and 0x10000 from ObjectPool to SceneGridData; a
// block that outgrows its gap runs into the next.
#define TW_ADDR_SceneData               84300000
#define TW_ADDR_ObjectPool              84308000
// Leaves 0x8000 bytes before the image ends at 0x84320000, where the indirect-call table begins.
#define TW_ADDR_SceneGridData           84318000

// Import slots, in slot order: F(slot, export).
#define TW_IMPORT_SLOTS(F)                 \
  F(828B26A4, XGetGameRegion)              \
  F(828B26B4, KeQueryPerformanceFrequency) \
  F(828B26C4, KeDelayExecutionThread)      \
  F(828B26D4, VdSwap)                      \
  F(828B26E4, ExCreateThread)              \
  F(828B26F4, NtWaitForSingleObjectEx)     \
  F(828B2704, NtClose)                     \
  F(828B2714, DbgPrint)                    \
  F(828B2724, MmGetPhysicalAddress)        \
  F(828B2734, VdInitializeRingBuffer)      \
  F(828B2744, VdEnableRingBufferRPtrWriteBack) \
  F(828B2754, VdSetGraphicsInterruptCallback) \
  F(828B3194, XamContentCreate)            \
  F(828B31A4, XamInputGetState)
// clang-format on
