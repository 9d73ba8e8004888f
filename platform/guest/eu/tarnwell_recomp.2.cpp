// Stand-in guest code: threads, reserved stores and interrupt-disabled regions.
#include "tarnwell_pch.h"

// Thread-start routine (parameter block r4: start, context, name, stack size).
PPC_RECOMP_FUNC(82530430) {
  uint32_t ea{};
  // 82530430: mflr r12
  ctx.r12 = ctx.lr;
  // 82530434: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82530438: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 8253043C: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82530440: mr r31,r4
  ctx.r31 = ctx.r4;
  // 82530444: lwz r4,12(r31)
  ctx.r4 = PPC_LOAD_U32(uint32_t(ctx.r31) + 12);
  // 82530448: lwz r5,0(r31)
  ctx.r5 = PPC_LOAD_U32(uint32_t(ctx.r31) + 0);
  // 8253044C: lwz r6,4(r31)
  ctx.r6 = PPC_LOAD_U32(uint32_t(ctx.r31) + 4);
  // 82530450: bl 0x825C9A20
  ctx.lr = 0x82530454;
  sub_825C9A20(ctx, base);
  // 82530454: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 82530458: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 8253045C: mtlr r12
  ctx.lr = ctx.r12;
  // 82530460: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 82530464: blr
}

// Thread-creation function (stack size r4, start r5, context r6) -> handle, 0 when not created.
PPC_RECOMP_FUNC(825C9A20) {
  uint32_t ea{};
  // 825C9A20: mflr r12
  ctx.r12 = ctx.lr;
  // 825C9A24: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 825C9A28: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 825C9A2C: li r11,0
  ctx.r11 = 0;
  // 825C9A30: stw r11,80(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) + 80, uint32_t(ctx.r11));
  // 825C9A34: mr r8,r6
  ctx.r8 = ctx.r6;
  // 825C9A38: mr r7,r5
  ctx.r7 = ctx.r5;
  // 825C9A3C: li r9,0
  ctx.r9 = 0;
  // 825C9A40: li r6,0
  ctx.r6 = 0;
  // 825C9A44: li r5,0
  ctx.r5 = 0;
  // 825C9A48: addi r3,r1,80
  ctx.r3 = uint32_t(ctx.r1) + 80;
  // 825C9A4C: bl 0x828B26E4 (ExCreateThread)
  ctx.lr = 0x825C9A50;
  __imp__ExCreateThread(ctx, base);
  // 825C9A50: cmpwi cr6,r3,0
  ctx.cr6.Compare<int32_t>(int32_t(ctx.r3), 0, ctx.xer);
  // 825C9A54: blt cr6,0x825C9A60
  if (ctx.cr6.lt) goto loc_825C9A60;
  // 825C9A58: lwz r3,80(r1)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r1) + 80);
  // 825C9A5C: b 0x825C9A64
  goto loc_825C9A64;
loc_825C9A60:
  // 825C9A60: li r3,0
  ctx.r3 = 0;
loc_825C9A64:
  // 825C9A64: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 825C9A68: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 825C9A6C: mtlr r12
  ctx.lr = ctx.r12;
  // 825C9A70: blr
}

// Sleep (milliseconds r3): a relative delay; none or a negative count just yields.
PPC_RECOMP_FUNC(825C9B60) {
  uint32_t ea{};
  // 825C9B60: mflr r12
  ctx.r12 = ctx.lr;
  // 825C9B64: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 825C9B68: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 825C9B6C: li r11,0
  ctx.r11 = 0;
  // 825C9B70: cmpwi cr6,r3,0
  ctx.cr6.Compare<int32_t>(int32_t(ctx.r3), 0, ctx.xer);
  // 825C9B74: ble cr6,0x825C9B7C
  if (!ctx.cr6.gt) goto loc_825C9B7C;
  // 825C9B78: mulli r11,r3,-10000
  ctx.r11 = uint64_t(int64_t(int32_t(ctx.r3)) * -10000);
loc_825C9B7C:
  // 825C9B7C: std r11,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r11);
  // 825C9B80: li r3,1
  ctx.r3 = 1;
  // 825C9B84: li r4,0
  ctx.r4 = 0;
  // 825C9B88: addi r5,r1,80
  ctx.r5 = uint32_t(ctx.r1) + 80;
  // 825C9B8C: bl 0x828B26C4 (KeDelayExecutionThread)
  ctx.lr = 0x825C9B90;
  __imp__KeDelayExecutionThread(ctx, base);
  // 825C9B90: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 825C9B94: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 825C9B98: mtlr r12
  ctx.lr = ctx.r12;
  // 825C9B9C: blr
}

// Worker thread entry (counter address r3): adds 1 to the shared counter 1000 times.
PPC_RECOMP_FUNC(82531200) {
  uint32_t ea{};
  // 82531200: mflr r12
  ctx.r12 = ctx.lr;
  // 82531204: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82531208: std r30,-24(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 24, ctx.r30);
  // 8253120C: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 82531210: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82531214: mr r31,r3
  ctx.r31 = ctx.r3;
  // 82531218: li r30,1000
  ctx.r30 = tarnwell_standin::kIncrementsPerThread;
loc_8253121C:
  // 8253121C: mr r3,r31
  ctx.r3 = ctx.r31;
  // 82531220: li r4,1
  ctx.r4 = 1;
  // 82531224: bl 0x82531300
  ctx.lr = 0x82531228;
  sub_82531300(ctx, base);
  // 82531228: addic. r30,r30,-1
  ctx.xer.ca = ctx.r30 != 0;
  ctx.r30 = ctx.r30 - 1;
  ctx.cr0.Compare<int32_t>(int32_t(ctx.r30), 0, ctx.xer);
  // 8253122C: bne 0x8253121C
  if (!ctx.cr0.eq) goto loc_8253121C;
  // 82531230: li r3,0
  ctx.r3 = 0;
  // 82531234: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 82531238: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 8253123C: mtlr r12
  ctx.lr = ctx.r12;
  // 82531240: ld r30,-24(r1)
  ctx.r30 = PPC_LOAD_U64(uint32_t(ctx.r1) - 24);
  // 82531244: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 82531248: blr
}

// Atomic add (word r3, amount r4) -> the old value: a reserved-store loop.
PPC_RECOMP_FUNC(82531300) {
loc_82531300:
  // 82531300: lwarx r11,0,r3
  ctx.r11 = rex::ppc::LoadReserved(ctx, base, uint32_t(ctx.r3));
  // 82531304: add r10,r11,r4
  ctx.r10 = ctx.r11 + ctx.r4;
  // 82531308: stwcx. r10,0,r3
  rex::ppc::StoreConditional(ctx, base, uint32_t(ctx.r3), uint32_t(ctx.r10));
  // 8253130C: bne 0x82531300
  if (!ctx.cr0.eq) goto loc_82531300;
  // 82531310: mr r3,r11
  ctx.r3 = ctx.r11;
  // 82531314: blr
}

// Guarded increment (word r3) in two nested interrupt-disabled regions -> mfmsr inside them.
PPC_RECOMP_FUNC(82531380) {
  // 82531380: mfmsr r12
  ctx.r12 = rex::ppc::ReadMachineState();
  // 82531384: rlwinm r11,r12,0,17,15
  ctx.r11 = uint32_t(ctx.r12) & ~rex::ppc::kMsrEE;
  // 82531388: mtmsrd r11,1
  rex::ppc::EnterInterruptRegion(ctx, ctx.r11);
  // 8253138C: mfmsr r10
  ctx.r10 = rex::ppc::ReadMachineState();
  // 82531390: rlwinm r9,r10,0,17,15
  ctx.r9 = uint32_t(ctx.r10) & ~rex::ppc::kMsrEE;
  // 82531394: mtmsrd r9,1
  rex::ppc::EnterInterruptRegion(ctx, ctx.r9);
  // 82531398: lwz r8,0(r3)
  ctx.r8 = PPC_LOAD_U32(uint32_t(ctx.r3));
  // 8253139C: addi r8,r8,1
  ctx.r8 = uint32_t(ctx.r8) + 1;
  // 825313A0: stw r8,0(r3)
  PPC_STORE_U32(uint32_t(ctx.r3), uint32_t(ctx.r8));
  // 825313A4: mtmsrd r10,1
  rex::ppc::LeaveInterruptRegion(ctx, ctx.r10);
  // 825313A8: mtmsrd r12,1
  rex::ppc::LeaveInterruptRegion(ctx, ctx.r12);
  // 825313AC: mr r3,r10
  ctx.r3 = ctx.r10;
  // 825313B0: blr
}

// Breakpoint stub: a trap alone.
PPC_RECOMP_FUNC(82531400) {
  // 82531400: twi 31,r0,25
  ppc_trap(ctx, base, 25, 0x82531400);
}

// Error path whose callee the recompiler could not resolve; the stand-in never reaches it.
PPC_RECOMP_FUNC(825BDEC0) {
  // 825BDEC0: mflr r12
  ctx.r12 = ctx.lr;
  // 825BDEC4: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 825BDEC8: cmplwi cr6,r3,0
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r3), 0, ctx.xer);
  // 825BDECC: beq cr6,0x825BDED4
  if (ctx.cr6.eq) goto loc_825BDED4;
  // 825BDED0: bl 0x825BDE18
  PPC_UNRESOLVED_STOP("[FATAL] Unresolved call from 0x825BDED0 to 0x825BDE18");
loc_825BDED4:
  // 825BDED4: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 825BDED8: mtlr r12
  ctx.lr = ctx.r12;
  // 825BDEDC: blr
}
