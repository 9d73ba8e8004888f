// Stand-in guest code: the entry, the game's main function and its frame.
#include <cmath>

#include "tarnwell_pch.h"

// xstart: the stand-in executable carries no data section, so the entry writes it first.
PPC_RECOMP_FUNC(82851A58) {
  uint32_t ea{};
  // 82851A58: mflr r12
  ctx.r12 = ctx.lr;
  // 82851A5C: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82851A60: stwu r1,-96(r1)
  ea = uint32_t(ctx.r1) - 96;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  tarnwell_standin::LoadImageData(base);
  // 82851A64: bl 0x82355F00
  ctx.lr = 0x82851A68;
  sub_82355F00(ctx, base);
  // 82851A68: addi r1,r1,96
  ctx.r1 = uint32_t(ctx.r1) + 96;
  // 82851A6C: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82851A70: mtlr r12
  ctx.lr = ctx.r12;
  // 82851A74: blr
}

// Game main: start-up checks, a worker thread, then the frame loop until the frame target.
PPC_RECOMP_FUNC(82355F00) {
  uint32_t ea{};
  // 82355F00: mflr r12
  ctx.r12 = ctx.lr;
  // 82355F04: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82355F08: std r29,-32(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 32, ctx.r29);
  // 82355F0C: std r30,-24(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 24, ctx.r30);
  // 82355F10: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 82355F14: stwu r1,-144(r1)
  ea = uint32_t(ctx.r1) - 144;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82355F18: lis r31,-31697
  ctx.r31 = tarnwell_guest::kStandinData;
  // 82355F1C: bl 0x828B26A4 (XGetGameRegion)
  ctx.lr = 0x82355F20;
  __imp__XGetGameRegion(ctx, base);
  // 82355F20: mr r4,r3
  ctx.r4 = ctx.r3;
  // 82355F24: li r3,1
  ctx.r3 = uint32_t(tarnwell_standin::Report::kStarted);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
  // 82355F28: bl 0x828B26B4 (KeQueryPerformanceFrequency)
  ctx.lr = 0x82355F2C;
  __imp__KeQueryPerformanceFrequency(ctx, base);
  // 82355F2C: tweqi r3,0
  if (uint32_t(ctx.r3) == 0) ppc_trap(ctx, base, 0, 0x82355F2C);
  // 82355F30: std r3,504(r31)
  PPC_STORE_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingRate, ctx.r3);
  rex::ppc::EnterScalarFPMode(ctx);
  // 82355F34: std r3,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r3);
  // 82355F38: lfd f13,80(r1)
  // 82355F3C: fcfid f13,f13
  ctx.f13 = double(int64_t(PPC_LOAD_U64(uint32_t(ctx.r1) + 80)));
  // 82355F40: lfd f0,960(r31)
  ctx.f0 = rex::ppc::LoadDouble(base, uint32_t(ctx.r31) + tarnwell_standin::kMsPerSecond);
  // 82355F44: fdiv f0,f0,f13
  ctx.f0 = ctx.f0 / ctx.f13;
  // 82355F48: stfd f0,56(r31)
  rex::ppc::StoreDouble(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingMsPerTick, ctx.f0);
  // 82355F4C: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 82355F50: std r11,512(r31)
  PPC_STORE_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingStamp, ctx.r11);
  // 82355F54: std r11,520(r31)
  PPC_STORE_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingPreviousStamp, ctx.r11);
  // 82355F58: li r11,0
  ctx.r11 = 0;
  // 82355F5C: stw r11,76(r31)
  PPC_STORE_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingVblanks, uint32_t(ctx.r11));
  // 82355F60: addi r3,r31,832
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kServiceText;
  // 82355F64: li r4,44
  ctx.r4 = 44;
  // 82355F68: twi 31,r0,20
  ppc_trap(ctx, base, 20, 0x82355F68);
  // 82355F6C: addi r3,r31,832
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kServiceText;
  // 82355F70: bl 0x828B2714 (DbgPrint)
  ctx.lr = 0x82355F74;
  __imp__DbgPrint(ctx, base);
  // 82355F74: bl 0x82531400
  ctx.lr = 0x82355F78;
  sub_82531400(ctx, base);
  rex::ppc::EnterVectorFPMode(ctx);
  // 82355F78: addi r11,r31,976
  ctx.r11 = uint32_t(ctx.r31) + tarnwell_standin::kVectorValues;
  // 82355F7C: lvx v0,r0,r11
  ctx.v[0] = rex::ppc::LoadVector(base, uint32_t(ctx.r11));
  // 82355F80: addi r11,r31,992
  ctx.r11 = uint32_t(ctx.r31) + tarnwell_standin::kVectorCounts;
  // 82355F84: lvx v1,r0,r11
  ctx.v[1] = rex::ppc::LoadVector(base, uint32_t(ctx.r11));
  // 82355F88: vsrah v2,v0,v1
  for (auto& lane : ctx.v[1].u16) lane &= 0x000F;
  ctx.v[2] = ppc_vsrah(&ctx.v[0], &ctx.v[1]);
  // 82355F8C: addi r11,r31,1008
  ctx.r11 = uint32_t(ctx.r31) + tarnwell_standin::kVectorResult;
  // 82355F90: stvx v2,r0,r11
  rex::ppc::StoreVector(base, uint32_t(ctx.r11), ctx.v[2]);
  // 82355F94: addi r4,r31,800
  ctx.r4 = uint32_t(ctx.r31) + tarnwell_standin::kThreadParams;
  // 82355F98: bl 0x82530430
  ctx.lr = 0x82355F9C;
  sub_82530430(ctx, base);
  // 82355F9C: mr. r30,r3
  ctx.r30 = ctx.r3;
  ctx.cr0.Compare<int32_t>(int32_t(ctx.r30), 0, ctx.xer);
  // 82355FA0: li r29,1000
  ctx.r29 = tarnwell_standin::kIncrementsPerThread;
  // 82355FA4: bne 0x82355FB0
  if (!ctx.cr0.eq) goto loc_82355FB0;
  // 82355FA8: li r3,2
  ctx.r3 = uint32_t(tarnwell_standin::Report::kWorkerNotCreated);
  // 82355FAC: li r4,0
  ctx.r4 = 0;
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
loc_82355FB0:
  // 82355FB0: addi r3,r31,784
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kSharedCounter;
  // 82355FB4: li r4,1
  ctx.r4 = 1;
  // 82355FB8: bl 0x82531300
  ctx.lr = 0x82355FBC;
  sub_82531300(ctx, base);
  // 82355FBC: addic. r29,r29,-1
  ctx.xer.ca = ctx.r29 != 0;
  ctx.r29 = ctx.r29 - 1;
  ctx.cr0.Compare<int32_t>(int32_t(ctx.r29), 0, ctx.xer);
  // 82355FC0: bne 0x82355FB0
  if (!ctx.cr0.eq) goto loc_82355FB0;
  // 82355FC4: cmplwi cr6,r30,0
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r30), 0, ctx.xer);
  // 82355FC8: beq cr6,0x82355FF0
  if (ctx.cr6.eq) goto loc_82355FF0;
  // 82355FCC: mr r3,r30
  ctx.r3 = ctx.r30;
  // 82355FD0: li r4,1
  ctx.r4 = 1;
  // 82355FD4: li r5,0
  ctx.r5 = 0;
  // 82355FD8: li r6,0
  ctx.r6 = 0;
  // 82355FDC: bl 0x828B26F4 (NtWaitForSingleObjectEx)
  ctx.lr = 0x82355FE0;
  __imp__NtWaitForSingleObjectEx(ctx, base);
  // 82355FE0: mr r3,r30
  ctx.r3 = ctx.r30;
  // 82355FE4: bl 0x828B2704 (NtClose)
  ctx.lr = 0x82355FE8;
  __imp__NtClose(ctx, base);
  // 82355FE8: li r5,2000
  ctx.r5 = 2 * tarnwell_standin::kIncrementsPerThread;
  // 82355FEC: b 0x82355FF4
  goto loc_82355FF4;
loc_82355FF0:
  // 82355FF0: li r5,1000
  ctx.r5 = tarnwell_standin::kIncrementsPerThread;
loc_82355FF4:
  // 82355FF4: lwz r4,784(r31)
  ctx.r4 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kSharedCounter);
  // 82355FF8: li r3,3
  ctx.r3 = uint32_t(tarnwell_standin::Report::kReservedStores);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
  // 82355FFC: addi r3,r31,788
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kGuardedCounter;
  // 82356000: bl 0x82531380
  ctx.lr = 0x82356004;
  sub_82531380(ctx, base);
  // 82356004: mr r4,r3
  ctx.r4 = ctx.r3;
  // 82356008: mfmsr r5
  ctx.r5 = rex::ppc::ReadMachineState();
  // 8235600C: li r3,4
  ctx.r3 = uint32_t(tarnwell_standin::Report::kInterruptRegion);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
loc_82356010:
  // 82356010: mr r3,r31
  ctx.r3 = ctx.r31;
  // 82356014: bl 0x825224B0
  ctx.lr = 0x82356018;
  sub_825224B0(ctx, base);
  // 82356018: lwz r11,8(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFramesDone);
  // 8235601C: lwz r10,12(r31)
  ctx.r10 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFrameTarget);
  // 82356020: cmplw cr6,r11,r10
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r11), uint32_t(ctx.r10), ctx.xer);
  // 82356024: blt cr6,0x82356010
  if (ctx.cr6.lt) goto loc_82356010;
  // 82356028: mr r4,r11
  ctx.r4 = ctx.r11;
  // 8235602C: lwz r5,40(r31)
  ctx.r5 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingCallbacks);
  // 82356030: li r3,5
  ctx.r3 = uint32_t(tarnwell_standin::Report::kFinished);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
  // 82356034: li r3,0
  ctx.r3 = 0;
  // 82356038: addi r1,r1,144
  ctx.r1 = uint32_t(ctx.r1) + 144;
  // 8235603C: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82356040: mtlr r12
  ctx.lr = ctx.r12;
  // 82356044: ld r29,-32(r1)
  ctx.r29 = PPC_LOAD_U64(uint32_t(ctx.r1) - 32);
  // 82356048: ld r30,-24(r1)
  ctx.r30 = PPC_LOAD_U64(uint32_t(ctx.r1) - 24);
  // 8235604C: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 82356050: blr
}

// Frame routine (pacing object r3), run at the end of every frame: waits until the limiter has
// run out and enough vertical blanks have passed, presents, stamps the time, then derives the
// game's logic tick from the vertical blanks between presents, clamped to [1, 4].
PPC_RECOMP_FUNC(825224B0) {
  uint32_t ea{};
  // 825224B0: mflr r12
  ctx.r12 = ctx.lr;
  // 825224B4: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 825224B8: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 825224BC: stfd f29,-24(r1)
  rex::ppc::StoreDouble(base, uint32_t(ctx.r1) - 24, ctx.f29);
  // 825224C0: stwu r1,-128(r1)
  ea = uint32_t(ctx.r1) - 128;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 825224C4: mr r31,r3
  ctx.r31 = ctx.r3;
  rex::ppc::EnterScalarFPMode(ctx);
  // 825224C8: lfs f29,72(r31)
  ctx.f29 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingLimiterMargin);
  // 825224CC: b 0x82522630 (the game's per-frame work lies between)
loc_82522630:
  // 82522630: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 82522634: ld r10,512(r31)
  ctx.r10 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingStamp);
  // 82522638: subf r10,r10,r11
  ctx.r10 = ctx.r11 - ctx.r10;
  // 8252263C: std r10,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r10);
  // 82522640: lfd f0,80(r1)
  // 82522644: fcfid f0,f0
  ctx.f0 = double(int64_t(PPC_LOAD_U64(uint32_t(ctx.r1) + 80)));
  // 82522648: lfd f12,56(r31)
  ctx.f12 = rex::ppc::LoadDouble(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingMsPerTick);
  // 8252264C: lfs f13,68(r31)
  ctx.f13 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingLimiterTarget);
  // 82522650: fnmsub f0,f0,f12,f13
  ctx.f0 = -std::fma(ctx.f0, ctx.f12, -ctx.f13);
  // 82522654: fadds f13,f0,f29
  ctx.f13 = double(float(ctx.f0 + ctx.f29));
  // 82522658: fctiwz f13,f13
  // 8252265C: stfd f13,88(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 88, uint64_t(int64_t(int32_t(ctx.f13))));
  // 82522660: lwz r3,92(r1)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r1) + 92);
  // 82522664: bl 0x825C9B60
  ctx.lr = 0x82522668;
  sub_825C9B60(ctx, base);
  // 82522668: mr r3,r31
  ctx.r3 = ctx.r31;
  // 8252266C: bl 0x82522A60
  ctx.lr = 0x82522670;
  sub_82522A60(ctx, base);
  // 82522670: stw r3,76(r31)
  PPC_STORE_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingVblanks, uint32_t(ctx.r3));
  // 82522674: lwz r11,64(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingMinVblanks);
  // 82522678: cmplw cr6,r3,r11
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r3), uint32_t(ctx.r11), ctx.xer);
  // 8252267C: bge cr6,0x8252268C
  if (!ctx.cr6.lt) goto loc_8252268C;
  // 82522680: li r3,0
  ctx.r3 = 0;
  // 82522684: bl 0x825C9B60
  ctx.lr = 0x82522688;
  sub_825C9B60(ctx, base);
  // 82522688: b 0x82522630
  goto loc_82522630;
loc_8252268C:
  // 8252268C: mr r3,r31
  ctx.r3 = ctx.r31;
  // 82522690: bl 0x82522B40
  ctx.lr = 0x82522694;
  sub_82522B40(ctx, base);
  // 82522694: mr r3,r31
  ctx.r3 = ctx.r31;
  // 82522698: bl 0x82522A20
  ctx.lr = 0x8252269C;
  sub_82522A20(ctx, base);
  // 8252269C: lwz r11,8(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFramesDone);
  // 825226A0: addi r11,r11,1
  ctx.r11 = uint32_t(ctx.r11) + 1;
  // 825226A4: stw r11,8(r31)
  PPC_STORE_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFramesDone, uint32_t(ctx.r11));
  // 825226A8: mr r3,r31
  ctx.r3 = ctx.r31;
  // 825226AC: bl 0x82460A40
  ctx.lr = 0x825226B0;
  sub_82460A40(ctx, base);
  // 825226B0: lwz r11,32(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFunctionTable);
  // 825226B4: lwz r11,0(r11)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r11));
  // 825226B8: mtctr r11
  ctx.ctr = ctx.r11;
  // 825226BC: mr r3,r31
  ctx.r3 = ctx.r31;
  // 825226C0: bctrl
  ctx.lr = 0x825226C4;
  PPC_CALL_INDIRECT_FUNC(uint32_t(ctx.ctr));
  rex::ppc::EnterScalarFPMode(ctx);
  // 825226C4: ld r11,512(r31)
  ctx.r11 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingStamp);
  // 825226C8: ld r10,520(r31)
  ctx.r10 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingPreviousStamp);
  // 825226CC: subf r11,r10,r11
  ctx.r11 = ctx.r11 - ctx.r10;
  // 825226D0: ld r9,504(r31)
  ctx.r9 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingRate);
  // 825226D4: li r8,60
  ctx.r8 = tarnwell_standin::kFramesPerSecond;
  // 825226D8: divdu r9,r9,r8
  ctx.r9 = ctx.r9 / ctx.r8;
  // 825226DC: srdi r7,r9,1
  ctx.r7 = ctx.r9 >> 1;
  // 825226E0: add r11,r11,r7
  ctx.r11 = ctx.r11 + ctx.r7;
  // 825226E4: divdu r11,r11,r9
  ctx.r11 = ctx.r11 / ctx.r9;
  // 825226E8: std r11,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r11);
  // 825226EC: lfd f0,80(r1)
  // 825226F0: fcfid f0,f0
  ctx.f0 = double(int64_t(PPC_LOAD_U64(uint32_t(ctx.r1) + 80)));
  // 825226F4: frsp f0,f0
  ctx.f0 = double(float(ctx.f0));
  // 825226F8: lfs f11,496(r31)
  ctx.f11 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickFactor0);
  // 825226FC: lfs f10,500(r31)
  ctx.f10 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickFactor1);
  // 82522700: lis r11,-31957
  ctx.r11 = 0x842B0000;
  // 82522704: stfs f0,-11344(r11)
  rex::ppc::StoreFloat(base, uint32_t(ctx.r11) - 11344, ctx.f0);
  // 82522708: lfs f13,80(r31)
  ctx.f13 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickMax);
  // 8252270C: fcmpu cr6,f0,f13
  ctx.cr6.Compare<double>(ctx.f0, ctx.f13, ctx.xer);
  // 82522710: ble cr6,0x82522718
  if (!ctx.cr6.gt) goto loc_82522718;
  // 82522714: fmr f0,f13
  ctx.f0 = ctx.f13;
loc_82522718:
  // 82522718: lfs f12,84(r31)
  ctx.f12 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickMin);
  // 8252271C: fcmpu cr6,f0,f12
  ctx.cr6.Compare<double>(ctx.f0, ctx.f12, ctx.xer);
  // 82522720: bge cr6,0x82522728
  if (!ctx.cr6.lt) goto loc_82522728;
  // 82522724: fmr f0,f12
  ctx.f0 = ctx.f12;
loc_82522728:
  // 82522728: fmuls f0,f0,f11
  ctx.f0 = double(float(ctx.f0 * ctx.f11));
  // 8252272C: fmuls f0,f0,f10
  ctx.f0 = double(float(ctx.f0 * ctx.f10));
  // 82522730: stfs f0,-11344(r11)
  rex::ppc::StoreFloat(base, uint32_t(ctx.r11) - 11344, ctx.f0);
  // 82522734: addi r1,r1,128
  ctx.r1 = uint32_t(ctx.r1) + 128;
  // 82522738: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 8252273C: mtlr r12
  ctx.lr = ctx.r12;
  // 82522740: lfd f29,-24(r1)
  ctx.f29 = rex::ppc::LoadDouble(base, uint32_t(ctx.r1) - 24);
  // 82522744: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 82522748: blr
}

// Frame stamp (pacing object r3): keeps the previous stamp and takes the time base.
PPC_RECOMP_FUNC(82522A20) {
  // 82522A20: ld r11,512(r3)
  ctx.r11 = PPC_LOAD_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingStamp);
  // 82522A24: std r11,520(r3)
  PPC_STORE_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingPreviousStamp, ctx.r11);
  // 82522A28: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 82522A2C: std r11,512(r3)
  PPC_STORE_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingStamp, ctx.r11);
  // 82522A30: blr
}

// Vertical blanks since the stamp (pacing object r3) -> count.
PPC_RECOMP_FUNC(82522A60) {
  // 82522A60: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 82522A64: ld r10,512(r3)
  ctx.r10 = PPC_LOAD_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingStamp);
  // 82522A68: subf r11,r10,r11
  ctx.r11 = ctx.r11 - ctx.r10;
  // 82522A6C: ld r9,504(r3)
  ctx.r9 = PPC_LOAD_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingRate);
  // 82522A70: li r8,60
  ctx.r8 = tarnwell_standin::kFramesPerSecond;
  // 82522A74: divdu r9,r9,r8
  ctx.r9 = ctx.r9 / ctx.r8;
  // 82522A78: divdu r3,r11,r9
  ctx.r3 = ctx.r11 / ctx.r9;
  // 82522A7C: blr
}

// Present (pacing object r3): Swap with the object's device and front buffer.
PPC_RECOMP_FUNC(82522B40) {
  uint32_t ea{};
  // 82522B40: mflr r12
  ctx.r12 = ctx.lr;
  // 82522B44: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82522B48: stwu r1,-96(r1)
  ea = uint32_t(ctx.r1) - 96;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82522B4C: lwz r4,4(r3)
  ctx.r4 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingFrontBuffer);
  // 82522B50: lwz r3,0(r3)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingDevice);
  // 82522B54: bl 0x824DA330
  ctx.lr = 0x82522B58;
  sub_824DA330(ctx, base);
  // 82522B58: addi r1,r1,96
  ctx.r1 = uint32_t(ctx.r1) + 96;
  // 82522B5C: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82522B60: mtlr r12
  ctx.lr = ctx.r12;
  // 82522B64: blr
}

// Swap (device r3, front buffer r4): hands the front buffer to the video driver.
PPC_RECOMP_FUNC(824DA330) {
  uint32_t ea{};
  // 824DA330: mflr r12
  ctx.r12 = ctx.lr;
  // 824DA334: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 824DA338: stwu r1,-96(r1)
  ea = uint32_t(ctx.r1) - 96;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 824DA33C: mr r3,r4
  ctx.r3 = ctx.r4;
  // 824DA340: li r4,1280
  ctx.r4 = tarnwell_standin::kFrontBufferWidth;
  // 824DA344: li r5,720
  ctx.r5 = tarnwell_standin::kFrontBufferHeight;
  // 824DA348: bl 0x828B26D4 (VdSwap)
  ctx.lr = 0x824DA34C;
  __imp__VdSwap(ctx, base);
  // 824DA34C: li r3,0
  ctx.r3 = 0;
  // 824DA350: addi r1,r1,96
  ctx.r1 = uint32_t(ctx.r1) + 96;
  // 824DA354: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 824DA358: mtlr r12
  ctx.lr = ctx.r12;
  // 824DA35C: blr
}

// Frame callback (pacing object r3), reached through the object's function table.
PPC_RECOMP_FUNC(82460A10) {
  // 82460A10: lwz r11,40(r3)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingCallbacks);
  // 82460A14: addi r11,r11,1
  ctx.r11 = uint32_t(ctx.r11) + 1;
  // 82460A18: stw r11,40(r3)
  PPC_STORE_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingCallbacks, uint32_t(ctx.r11));
  // 82460A1C: blr
}

// Frame statistics (pacing object r3) -> frames done; the host override wraps it.
PPC_FUNC(__imp__sub_82460A40) {
  // 82460A40: lwz r3,8(r3)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingFramesDone);
  // 82460A44: blr
}
