// Stand-in guest code: threads, reserved stores and interrupt-disabled regions.
#include "tarnwell_pch.h"

// Thread-start routine (parameter block r4: start, context, name, stack size).
PPC_RECOMP_FUNC(82538058) {
  uint32_t ea{};
  // 82538058: mflr r12
  ctx.r12 = ctx.lr;
  // 8253805C: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82538060: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 82538064: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82538068: mr r31,r4
  ctx.r31 = ctx.r4;
  // 8253806C: lwz r4,12(r31)
  ctx.r4 = PPC_LOAD_U32(uint32_t(ctx.r31) + 12);
  // 82538070: lwz r5,0(r31)
  ctx.r5 = PPC_LOAD_U32(uint32_t(ctx.r31) + 0);
  // 82538074: lwz r6,4(r31)
  ctx.r6 = PPC_LOAD_U32(uint32_t(ctx.r31) + 4);
  // 82538078: bl 0x824EBFD0
  ctx.lr = 0x8253807C;
  sub_824EBFD0(ctx, base);
  // 8253807C: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 82538080: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82538084: mtlr r12
  ctx.lr = ctx.r12;
  // 82538088: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 8253808C: blr
}

// Thread-creation function (stack size r4, start r5, context r6) -> handle, 0 when not created.
PPC_RECOMP_FUNC(824EBFD0) {
  uint32_t ea{};
  // 824EBFD0: mflr r12
  ctx.r12 = ctx.lr;
  // 824EBFD4: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 824EBFD8: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 824EBFDC: li r11,0
  ctx.r11 = 0;
  // 824EBFE0: stw r11,80(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) + 80, uint32_t(ctx.r11));
  // 824EBFE4: mr r8,r6
  ctx.r8 = ctx.r6;
  // 824EBFE8: mr r7,r5
  ctx.r7 = ctx.r5;
  // 824EBFEC: li r9,0
  ctx.r9 = 0;
  // 824EBFF0: li r6,0
  ctx.r6 = 0;
  // 824EBFF4: li r5,0
  ctx.r5 = 0;
  // 824EBFF8: addi r3,r1,80
  ctx.r3 = uint32_t(ctx.r1) + 80;
  // 824EBFFC: bl 0x828B1ECC (ExCreateThread)
  ctx.lr = 0x824EC000;
  __imp__ExCreateThread(ctx, base);
  // 824EC000: cmpwi cr6,r3,0
  ctx.cr6.Compare<int32_t>(int32_t(ctx.r3), 0, ctx.xer);
  // 824EC004: blt cr6,0x824EC010
  if (ctx.cr6.lt) goto loc_824EC010;
  // 824EC008: lwz r3,80(r1)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r1) + 80);
  // 824EC00C: b 0x824EC014
  goto loc_824EC014;
loc_824EC010:
  // 824EC010: li r3,0
  ctx.r3 = 0;
loc_824EC014:
  // 824EC014: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 824EC018: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 824EC01C: mtlr r12
  ctx.lr = ctx.r12;
  // 824EC020: blr
}

// Sleep (milliseconds r3): a relative delay; none or a negative count just yields.
PPC_RECOMP_FUNC(824EC110) {
  uint32_t ea{};
  // 824EC110: mflr r12
  ctx.r12 = ctx.lr;
  // 824EC114: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 824EC118: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 824EC11C: li r11,0
  ctx.r11 = 0;
  // 824EC120: cmpwi cr6,r3,0
  ctx.cr6.Compare<int32_t>(int32_t(ctx.r3), 0, ctx.xer);
  // 824EC124: ble cr6,0x824EC12C
  if (!ctx.cr6.gt) goto loc_824EC12C;
  // 824EC128: mulli r11,r3,-10000
  ctx.r11 = uint64_t(int64_t(int32_t(ctx.r3)) * -10000);
loc_824EC12C:
  // 824EC12C: std r11,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r11);
  // 824EC130: li r3,1
  ctx.r3 = 1;
  // 824EC134: li r4,0
  ctx.r4 = 0;
  // 824EC138: addi r5,r1,80
  ctx.r5 = uint32_t(ctx.r1) + 80;
  // 824EC13C: bl 0x828B1EAC (KeDelayExecutionThread)
  ctx.lr = 0x824EC140;
  __imp__KeDelayExecutionThread(ctx, base);
  // 824EC140: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 824EC144: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 824EC148: mtlr r12
  ctx.lr = ctx.r12;
  // 824EC14C: blr
}

// Worker thread entry (counter address r3): adds 1 to the shared counter 1000 times.
PPC_RECOMP_FUNC(82538E28) {
  uint32_t ea{};
  // 82538E28: mflr r12
  ctx.r12 = ctx.lr;
  // 82538E2C: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82538E30: std r30,-24(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 24, ctx.r30);
  // 82538E34: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 82538E38: stwu r1,-112(r1)
  ea = uint32_t(ctx.r1) - 112;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82538E3C: mr r31,r3
  ctx.r31 = ctx.r3;
  // 82538E40: li r30,1000
  ctx.r30 = tarnwell_standin::kIncrementsPerThread;
loc_82538E44:
  // 82538E44: mr r3,r31
  ctx.r3 = ctx.r31;
  // 82538E48: li r4,1
  ctx.r4 = 1;
  // 82538E4C: bl 0x82538F28
  ctx.lr = 0x82538E50;
  sub_82538F28(ctx, base);
  // 82538E50: addic. r30,r30,-1
  ctx.xer.ca = ctx.r30 != 0;
  ctx.r30 = ctx.r30 - 1;
  ctx.cr0.Compare<int32_t>(int32_t(ctx.r30), 0, ctx.xer);
  // 82538E54: bne 0x82538E44
  if (!ctx.cr0.eq) goto loc_82538E44;
  // 82538E58: li r3,0
  ctx.r3 = 0;
  // 82538E5C: addi r1,r1,112
  ctx.r1 = uint32_t(ctx.r1) + 112;
  // 82538E60: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82538E64: mtlr r12
  ctx.lr = ctx.r12;
  // 82538E68: ld r30,-24(r1)
  ctx.r30 = PPC_LOAD_U64(uint32_t(ctx.r1) - 24);
  // 82538E6C: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 82538E70: blr
}

// Atomic add (word r3, amount r4) -> the old value: a reserved-store loop.
PPC_RECOMP_FUNC(82538F28) {
loc_82538F28:
  // 82538F28: lwarx r11,0,r3
  ctx.r11 = rex::ppc::LoadReserved(ctx, base, uint32_t(ctx.r3));
  // 82538F2C: add r10,r11,r4
  ctx.r10 = ctx.r11 + ctx.r4;
  // 82538F30: stwcx. r10,0,r3
  rex::ppc::StoreConditional(ctx, base, uint32_t(ctx.r3), uint32_t(ctx.r10));
  // 82538F34: bne 0x82538F28
  if (!ctx.cr0.eq) goto loc_82538F28;
  // 82538F38: mr r3,r11
  ctx.r3 = ctx.r11;
  // 82538F3C: blr
}

// Guarded increment (word r3) in two nested interrupt-disabled regions -> mfmsr inside them.
PPC_RECOMP_FUNC(82538FA8) {
  // 82538FA8: mfmsr r12
  ctx.r12 = rex::ppc::ReadMachineState();
  // 82538FAC: rlwinm r11,r12,0,17,15
  ctx.r11 = uint32_t(ctx.r12) & ~rex::ppc::kMsrEE;
  // 82538FB0: mtmsrd r11,1
  rex::ppc::EnterInterruptRegion(ctx, ctx.r11);
  // 82538FB4: mfmsr r10
  ctx.r10 = rex::ppc::ReadMachineState();
  // 82538FB8: rlwinm r9,r10,0,17,15
  ctx.r9 = uint32_t(ctx.r10) & ~rex::ppc::kMsrEE;
  // 82538FBC: mtmsrd r9,1
  rex::ppc::EnterInterruptRegion(ctx, ctx.r9);
  // 82538FC0: lwz r8,0(r3)
  ctx.r8 = PPC_LOAD_U32(uint32_t(ctx.r3));
  // 82538FC4: addi r8,r8,1
  ctx.r8 = uint32_t(ctx.r8) + 1;
  // 82538FC8: stw r8,0(r3)
  PPC_STORE_U32(uint32_t(ctx.r3), uint32_t(ctx.r8));
  // 82538FCC: mtmsrd r10,1
  rex::ppc::LeaveInterruptRegion(ctx, ctx.r10);
  // 82538FD0: mtmsrd r12,1
  rex::ppc::LeaveInterruptRegion(ctx, ctx.r12);
  // 82538FD4: mr r3,r10
  ctx.r3 = ctx.r10;
  // 82538FD8: blr
}

// Breakpoint stub: a trap alone.
PPC_RECOMP_FUNC(82539028) {
  // 82539028: twi 31,r0,25
  ppc_trap(ctx, base, 25, 0x82539028);
}

// Error path whose branch target the recompiler could not resolve; the stand-in never takes it.
PPC_RECOMP_FUNC(825C71C0) {
  // 825C71C0: cmplwi cr6,r3,0
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r3), 0, ctx.xer);
  // 825C71C4: beq cr6,0x825C71D0
  if (ctx.cr6.eq) goto loc_825C71D0;
  // 825C71C8: lwz r11,0(r3)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r3));
  // 825C71CC: b 0x825C71F0
  PPC_UNRESOLVED_STOP("[FATAL] Unresolved branch from 0x825C71CC to 0x825C71F0");
loc_825C71D0:
  // 825C71D0: blr
  return;
}
