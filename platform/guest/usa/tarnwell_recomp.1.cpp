// Stand-in guest code: the entry, the game's main function and its frame.
#include <cmath>

#include "tarnwell_pch.h"

// xstart: the stand-in executable carries no data section, so the entry writes it first.
PPC_RECOMP_FUNC(82850D60) {
  uint32_t ea{};
  // 82850D60: mflr r12
  ctx.r12 = ctx.lr;
  // 82850D64: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82850D68: stwu r1,-96(r1)
  ea = uint32_t(ctx.r1) - 96;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  tarnwell_standin::LoadImageData(base);
  // 82850D6C: bl 0x82355CB0
  ctx.lr = 0x82850D70;
  sub_82355CB0(ctx, base);
  // 82850D70: addi r1,r1,96
  ctx.r1 = uint32_t(ctx.r1) + 96;
  // 82850D74: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82850D78: mtlr r12
  ctx.lr = ctx.r12;
  // 82850D7C: blr
}

// Game main: start-up checks, a worker thread, then the frame loop until the frame target.
PPC_RECOMP_FUNC(82355CB0) {
  uint32_t ea{};
  // 82355CB0: mflr r12
  ctx.r12 = ctx.lr;
  // 82355CB4: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 82355CB8: std r29,-32(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 32, ctx.r29);
  // 82355CBC: std r30,-24(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 24, ctx.r30);
  // 82355CC0: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 82355CC4: stwu r1,-144(r1)
  ea = uint32_t(ctx.r1) - 144;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 82355CC8: lis r31,-31698
  ctx.r31 = tarnwell_guest::kStandinData;
  // 82355CCC: nop
  // 82355CD0: li r4,255
  ctx.r4 = 0x00FF;
  // 82355CD4: li r3,1
  ctx.r3 = uint32_t(tarnwell_standin::Report::kStarted);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
  // 82355CD8: bl 0x828B1E9C (KeQueryPerformanceFrequency)
  ctx.lr = 0x82355CDC;
  __imp__KeQueryPerformanceFrequency(ctx, base);
  // 82355CDC: tweqi r3,0
  if (uint32_t(ctx.r3) == 0) ppc_trap(ctx, base, 0, 0x82355CDC);
  // 82355CE0: std r3,504(r31)
  PPC_STORE_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingRate, ctx.r3);
  rex::ppc::EnterScalarFPMode(ctx);
  // 82355CE4: std r3,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r3);
  // 82355CE8: lfd f13,80(r1)
  // 82355CEC: fcfid f13,f13
  ctx.f13 = double(int64_t(PPC_LOAD_U64(uint32_t(ctx.r1) + 80)));
  // 82355CF0: lfd f0,960(r31)
  ctx.f0 = rex::ppc::LoadDouble(base, uint32_t(ctx.r31) + tarnwell_standin::kMsPerSecond);
  // 82355CF4: fdiv f0,f0,f13
  ctx.f0 = ctx.f0 / ctx.f13;
  // 82355CF8: stfd f0,56(r31)
  rex::ppc::StoreDouble(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingMsPerTick, ctx.f0);
  // 82355CFC: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 82355D00: std r11,512(r31)
  PPC_STORE_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingStamp, ctx.r11);
  // 82355D04: std r11,520(r31)
  PPC_STORE_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingPreviousStamp, ctx.r11);
  // 82355D08: li r11,0
  ctx.r11 = 0;
  // 82355D0C: stw r11,76(r31)
  PPC_STORE_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingVblanks, uint32_t(ctx.r11));
  // 82355D10: addi r3,r31,832
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kServiceText;
  // 82355D14: li r4,44
  ctx.r4 = 44;
  // 82355D18: twi 31,r0,20
  ppc_trap(ctx, base, 20, 0x82355D18);
  // 82355D1C: addi r3,r31,832
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kServiceText;
  // 82355D20: bl 0x828B1EFC (DbgPrint)
  ctx.lr = 0x82355D24;
  __imp__DbgPrint(ctx, base);
  // 82355D24: bl 0x82539028
  ctx.lr = 0x82355D28;
  sub_82539028(ctx, base);
  rex::ppc::EnterVectorFPMode(ctx);
  // 82355D28: addi r11,r31,976
  ctx.r11 = uint32_t(ctx.r31) + tarnwell_standin::kVectorValues;
  // 82355D2C: lvx v0,r0,r11
  ctx.v[0] = rex::ppc::LoadVector(base, uint32_t(ctx.r11));
  // 82355D30: addi r11,r31,992
  ctx.r11 = uint32_t(ctx.r31) + tarnwell_standin::kVectorCounts;
  // 82355D34: lvx v1,r0,r11
  ctx.v[1] = rex::ppc::LoadVector(base, uint32_t(ctx.r11));
  // 82355D38: vsrah v2,v0,v1
  for (auto& lane : ctx.v[1].u16) lane &= 0x000F;
  ctx.v[2] = ppc_vsrah(&ctx.v[0], &ctx.v[1]);
  // 82355D3C: addi r11,r31,1008
  ctx.r11 = uint32_t(ctx.r31) + tarnwell_standin::kVectorResult;
  // 82355D40: stvx v2,r0,r11
  rex::ppc::StoreVector(base, uint32_t(ctx.r11), ctx.v[2]);
  // 82355D44: addi r4,r31,800
  ctx.r4 = uint32_t(ctx.r31) + tarnwell_standin::kThreadParams;
  // 82355D48: bl 0x82538058
  ctx.lr = 0x82355D4C;
  sub_82538058(ctx, base);
  // 82355D4C: mr. r30,r3
  ctx.r30 = ctx.r3;
  ctx.cr0.Compare<int32_t>(int32_t(ctx.r30), 0, ctx.xer);
  // 82355D50: li r29,1000
  ctx.r29 = tarnwell_standin::kIncrementsPerThread;
  // 82355D54: bne 0x82355D60
  if (!ctx.cr0.eq) goto loc_82355D60;
  // 82355D58: li r3,2
  ctx.r3 = uint32_t(tarnwell_standin::Report::kWorkerNotCreated);
  // 82355D5C: li r4,0
  ctx.r4 = 0;
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
loc_82355D60:
  // 82355D60: addi r3,r31,784
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kSharedCounter;
  // 82355D64: li r4,1
  ctx.r4 = 1;
  // 82355D68: bl 0x82538F28
  ctx.lr = 0x82355D6C;
  sub_82538F28(ctx, base);
  // 82355D6C: addic. r29,r29,-1
  ctx.xer.ca = ctx.r29 != 0;
  ctx.r29 = ctx.r29 - 1;
  ctx.cr0.Compare<int32_t>(int32_t(ctx.r29), 0, ctx.xer);
  // 82355D70: bne 0x82355D60
  if (!ctx.cr0.eq) goto loc_82355D60;
  // 82355D74: cmplwi cr6,r30,0
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r30), 0, ctx.xer);
  // 82355D78: beq cr6,0x82355DA0
  if (ctx.cr6.eq) goto loc_82355DA0;
  // 82355D7C: mr r3,r30
  ctx.r3 = ctx.r30;
  // 82355D80: li r4,1
  ctx.r4 = 1;
  // 82355D84: li r5,0
  ctx.r5 = 0;
  // 82355D88: li r6,0
  ctx.r6 = 0;
  // 82355D8C: bl 0x828B1EDC (NtWaitForSingleObjectEx)
  ctx.lr = 0x82355D90;
  __imp__NtWaitForSingleObjectEx(ctx, base);
  // 82355D90: mr r3,r30
  ctx.r3 = ctx.r30;
  // 82355D94: bl 0x828B1EEC (NtClose)
  ctx.lr = 0x82355D98;
  __imp__NtClose(ctx, base);
  // 82355D98: li r5,2000
  ctx.r5 = 2 * tarnwell_standin::kIncrementsPerThread;
  // 82355D9C: b 0x82355DA4
  goto loc_82355DA4;
loc_82355DA0:
  // 82355DA0: li r5,1000
  ctx.r5 = tarnwell_standin::kIncrementsPerThread;
loc_82355DA4:
  // 82355DA4: lwz r4,784(r31)
  ctx.r4 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kSharedCounter);
  // 82355DA8: li r3,3
  ctx.r3 = uint32_t(tarnwell_standin::Report::kReservedStores);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
  // 82355DAC: addi r3,r31,788
  ctx.r3 = uint32_t(ctx.r31) + tarnwell_standin::kGuardedCounter;
  // 82355DB0: bl 0x82538FA8
  ctx.lr = 0x82355DB4;
  sub_82538FA8(ctx, base);
  // 82355DB4: mr r4,r3
  ctx.r4 = ctx.r3;
  // 82355DB8: mfmsr r5
  ctx.r5 = rex::ppc::ReadMachineState();
  // 82355DBC: li r3,4
  ctx.r3 = uint32_t(tarnwell_standin::Report::kInterruptRegion);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
loc_82355DC0:
  // 82355DC0: mr r3,r31
  ctx.r3 = ctx.r31;
  // 82355DC4: bl 0x8252A0D8
  ctx.lr = 0x82355DC8;
  sub_8252A0D8(ctx, base);
  // 82355DC8: lwz r11,8(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFramesDone);
  // 82355DCC: lwz r10,12(r31)
  ctx.r10 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFrameTarget);
  // 82355DD0: cmplw cr6,r11,r10
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r11), uint32_t(ctx.r10), ctx.xer);
  // 82355DD4: blt cr6,0x82355DC0
  if (ctx.cr6.lt) goto loc_82355DC0;
  // 82355DD8: mr r4,r11
  ctx.r4 = ctx.r11;
  // 82355DDC: lwz r5,40(r31)
  ctx.r5 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingCallbacks);
  // 82355DE0: li r3,5
  ctx.r3 = uint32_t(tarnwell_standin::Report::kFinished);
  tarnwell_standin::StandinReportHook(&ctx.r3, &ctx.r4, &ctx.r5);
  // 82355DE4: li r3,0
  ctx.r3 = 0;
  // 82355DE8: addi r1,r1,144
  ctx.r1 = uint32_t(ctx.r1) + 144;
  // 82355DEC: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 82355DF0: mtlr r12
  ctx.lr = ctx.r12;
  // 82355DF4: ld r29,-32(r1)
  ctx.r29 = PPC_LOAD_U64(uint32_t(ctx.r1) - 32);
  // 82355DF8: ld r30,-24(r1)
  ctx.r30 = PPC_LOAD_U64(uint32_t(ctx.r1) - 24);
  // 82355DFC: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 82355E00: blr
}

// Frame routine (pacing object r3), run at the end of every frame: waits until the limiter has
// run out and enough vertical blanks have passed, presents, stamps the time, then derives the
// game's logic tick from the vertical blanks between presents, clamped to [1, 4].
PPC_RECOMP_FUNC(8252A0D8) {
  uint32_t ea{};
  // 8252A0D8: mflr r12
  ctx.r12 = ctx.lr;
  // 8252A0DC: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 8252A0E0: std r31,-16(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) - 16, ctx.r31);
  // 8252A0E4: stfd f29,-24(r1)
  rex::ppc::StoreDouble(base, uint32_t(ctx.r1) - 24, ctx.f29);
  // 8252A0E8: stwu r1,-128(r1)
  ea = uint32_t(ctx.r1) - 128;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 8252A0EC: mr r31,r3
  ctx.r31 = ctx.r3;
  rex::ppc::EnterScalarFPMode(ctx);
  // 8252A0F0: lfs f29,72(r31)
  ctx.f29 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingLimiterMargin);
  // 8252A0F4: b 0x8252A258 (the game's per-frame work lies between)
loc_8252A258:
  // 8252A258: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 8252A25C: ld r10,512(r31)
  ctx.r10 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingStamp);
  // 8252A260: subf r10,r10,r11
  ctx.r10 = ctx.r11 - ctx.r10;
  // 8252A264: std r10,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r10);
  // 8252A268: lfd f0,80(r1)
  // 8252A26C: fcfid f0,f0
  ctx.f0 = double(int64_t(PPC_LOAD_U64(uint32_t(ctx.r1) + 80)));
  // 8252A270: lfd f12,56(r31)
  ctx.f12 = rex::ppc::LoadDouble(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingMsPerTick);
  // 8252A274: lfs f13,68(r31)
  ctx.f13 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingLimiterTarget);
  // 8252A278: fnmsub f0,f0,f12,f13
  ctx.f0 = -std::fma(ctx.f0, ctx.f12, -ctx.f13);
  // 8252A27C: fadds f13,f0,f29
  ctx.f13 = double(float(ctx.f0 + ctx.f29));
  // 8252A280: fctiwz f13,f13
  // 8252A284: stfd f13,88(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 88, uint64_t(int64_t(int32_t(ctx.f13))));
  // 8252A288: lwz r3,92(r1)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r1) + 92);
  // 8252A28C: bl 0x824EC110
  ctx.lr = 0x8252A290;
  sub_824EC110(ctx, base);
  // 8252A290: mr r3,r31
  ctx.r3 = ctx.r31;
  // 8252A294: bl 0x8252A688
  ctx.lr = 0x8252A298;
  sub_8252A688(ctx, base);
  // 8252A298: stw r3,76(r31)
  PPC_STORE_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingVblanks, uint32_t(ctx.r3));
  // 8252A29C: lwz r11,64(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingMinVblanks);
  // 8252A2A0: cmplw cr6,r3,r11
  ctx.cr6.Compare<uint32_t>(uint32_t(ctx.r3), uint32_t(ctx.r11), ctx.xer);
  // 8252A2A4: bge cr6,0x8252A2B4
  if (!ctx.cr6.lt) goto loc_8252A2B4;
  // 8252A2A8: li r3,0
  ctx.r3 = 0;
  // 8252A2AC: bl 0x824EC110
  ctx.lr = 0x8252A2B0;
  sub_824EC110(ctx, base);
  // 8252A2B0: b 0x8252A258
  goto loc_8252A258;
loc_8252A2B4:
  // 8252A2B4: mr r3,r31
  ctx.r3 = ctx.r31;
  // 8252A2B8: bl 0x8252A768
  ctx.lr = 0x8252A2BC;
  sub_8252A768(ctx, base);
  // 8252A2BC: mr r3,r31
  ctx.r3 = ctx.r31;
  // 8252A2C0: bl 0x8252A648
  ctx.lr = 0x8252A2C4;
  sub_8252A648(ctx, base);
  // 8252A2C4: lwz r11,8(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFramesDone);
  // 8252A2C8: addi r11,r11,1
  ctx.r11 = uint32_t(ctx.r11) + 1;
  // 8252A2CC: stw r11,8(r31)
  PPC_STORE_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFramesDone, uint32_t(ctx.r11));
  // 8252A2D0: mr r3,r31
  ctx.r3 = ctx.r31;
  // 8252A2D4: bl 0x824607B0
  ctx.lr = 0x8252A2D8;
  sub_824607B0(ctx, base);
  // 8252A2D8: lwz r11,32(r31)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r31) + tarnwell_standin::kPacingFunctionTable);
  // 8252A2DC: lwz r11,0(r11)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r11));
  // 8252A2E0: mtctr r11
  ctx.ctr = ctx.r11;
  // 8252A2E4: mr r3,r31
  ctx.r3 = ctx.r31;
  // 8252A2E8: bctrl
  ctx.lr = 0x8252A2EC;
  PPC_CALL_INDIRECT_FUNC(uint32_t(ctx.ctr));
  rex::ppc::EnterScalarFPMode(ctx);
  // 8252A2EC: ld r11,512(r31)
  ctx.r11 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingStamp);
  // 8252A2F0: ld r10,520(r31)
  ctx.r10 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingPreviousStamp);
  // 8252A2F4: subf r11,r10,r11
  ctx.r11 = ctx.r11 - ctx.r10;
  // 8252A2F8: ld r9,504(r31)
  ctx.r9 = PPC_LOAD_U64(uint32_t(ctx.r31) + tarnwell_standin::kPacingRate);
  // 8252A2FC: li r8,60
  ctx.r8 = tarnwell_standin::kFramesPerSecond;
  // 8252A300: divdu r9,r9,r8
  ctx.r9 = ctx.r9 / ctx.r8;
  // 8252A304: srdi r7,r9,1
  ctx.r7 = ctx.r9 >> 1;
  // 8252A308: add r11,r11,r7
  ctx.r11 = ctx.r11 + ctx.r7;
  // 8252A30C: divdu r11,r11,r9
  ctx.r11 = ctx.r11 / ctx.r9;
  // 8252A310: std r11,80(r1)
  PPC_STORE_U64(uint32_t(ctx.r1) + 80, ctx.r11);
  // 8252A314: lfd f0,80(r1)
  // 8252A318: fcfid f0,f0
  ctx.f0 = double(int64_t(PPC_LOAD_U64(uint32_t(ctx.r1) + 80)));
  // 8252A31C: frsp f0,f0
  ctx.f0 = double(float(ctx.f0));
  // 8252A320: lfs f11,496(r31)
  ctx.f11 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickFactor0);
  // 8252A324: lfs f10,500(r31)
  ctx.f10 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickFactor1);
  // 8252A328: lis r11,-31957
  ctx.r11 = 0x842B0000;
  // 8252A32C: stfs f0,-11344(r11)
  rex::ppc::StoreFloat(base, uint32_t(ctx.r11) - 11344, ctx.f0);
  // 8252A330: lfs f13,80(r31)
  ctx.f13 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickMax);
  // 8252A334: fcmpu cr6,f0,f13
  ctx.cr6.Compare<double>(ctx.f0, ctx.f13, ctx.xer);
  // 8252A338: ble cr6,0x8252A340
  if (!ctx.cr6.gt) goto loc_8252A340;
  // 8252A33C: fmr f0,f13
  ctx.f0 = ctx.f13;
loc_8252A340:
  // 8252A340: lfs f12,84(r31)
  ctx.f12 = rex::ppc::LoadFloat(base, uint32_t(ctx.r31) + tarnwell_standin::kPacingTickMin);
  // 8252A344: fcmpu cr6,f0,f12
  ctx.cr6.Compare<double>(ctx.f0, ctx.f12, ctx.xer);
  // 8252A348: bge cr6,0x8252A350
  if (!ctx.cr6.lt) goto loc_8252A350;
  // 8252A34C: fmr f0,f12
  ctx.f0 = ctx.f12;
loc_8252A350:
  // 8252A350: fmuls f0,f0,f11
  ctx.f0 = double(float(ctx.f0 * ctx.f11));
  // 8252A354: fmuls f0,f0,f10
  ctx.f0 = double(float(ctx.f0 * ctx.f10));
  // 8252A358: stfs f0,-11344(r11)
  rex::ppc::StoreFloat(base, uint32_t(ctx.r11) - 11344, ctx.f0);
  // 8252A35C: addi r1,r1,128
  ctx.r1 = uint32_t(ctx.r1) + 128;
  // 8252A360: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 8252A364: mtlr r12
  ctx.lr = ctx.r12;
  // 8252A368: lfd f29,-24(r1)
  ctx.f29 = rex::ppc::LoadDouble(base, uint32_t(ctx.r1) - 24);
  // 8252A36C: ld r31,-16(r1)
  ctx.r31 = PPC_LOAD_U64(uint32_t(ctx.r1) - 16);
  // 8252A370: blr
}

// Frame stamp (pacing object r3): keeps the previous stamp and takes the time base.
PPC_RECOMP_FUNC(8252A648) {
  // 8252A648: ld r11,512(r3)
  ctx.r11 = PPC_LOAD_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingStamp);
  // 8252A64C: std r11,520(r3)
  PPC_STORE_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingPreviousStamp, ctx.r11);
  // 8252A650: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 8252A654: std r11,512(r3)
  PPC_STORE_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingStamp, ctx.r11);
  // 8252A658: blr
}

// Vertical blanks since the stamp (pacing object r3) -> count.
PPC_RECOMP_FUNC(8252A688) {
  // 8252A688: mftb r11
  ctx.r11 = rex::chrono::Clock::QueryGuestTickCount();
  // 8252A68C: ld r10,512(r3)
  ctx.r10 = PPC_LOAD_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingStamp);
  // 8252A690: subf r11,r10,r11
  ctx.r11 = ctx.r11 - ctx.r10;
  // 8252A694: ld r9,504(r3)
  ctx.r9 = PPC_LOAD_U64(uint32_t(ctx.r3) + tarnwell_standin::kPacingRate);
  // 8252A698: li r8,60
  ctx.r8 = tarnwell_standin::kFramesPerSecond;
  // 8252A69C: divdu r9,r9,r8
  ctx.r9 = ctx.r9 / ctx.r8;
  // 8252A6A0: divdu r3,r11,r9
  ctx.r3 = ctx.r11 / ctx.r9;
  // 8252A6A4: blr
}

// Present (pacing object r3): Swap with the object's device and front buffer.
PPC_RECOMP_FUNC(8252A768) {
  uint32_t ea{};
  // 8252A768: mflr r12
  ctx.r12 = ctx.lr;
  // 8252A76C: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 8252A770: stwu r1,-96(r1)
  ea = uint32_t(ctx.r1) - 96;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 8252A774: lwz r4,4(r3)
  ctx.r4 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingFrontBuffer);
  // 8252A778: lwz r3,0(r3)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingDevice);
  // 8252A77C: bl 0x824D9A80
  ctx.lr = 0x8252A780;
  sub_824D9A80(ctx, base);
  // 8252A780: addi r1,r1,96
  ctx.r1 = uint32_t(ctx.r1) + 96;
  // 8252A784: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 8252A788: mtlr r12
  ctx.lr = ctx.r12;
  // 8252A78C: blr
}

// Swap (device r3, front buffer r4): hands the front buffer to the video driver.
PPC_RECOMP_FUNC(824D9A80) {
  uint32_t ea{};
  // 824D9A80: mflr r12
  ctx.r12 = ctx.lr;
  // 824D9A84: stw r12,-8(r1)
  PPC_STORE_U32(uint32_t(ctx.r1) - 8, uint32_t(ctx.r12));
  // 824D9A88: stwu r1,-96(r1)
  ea = uint32_t(ctx.r1) - 96;
  PPC_STORE_U32(ea, uint32_t(ctx.r1));
  ctx.r1 = ea;
  // 824D9A8C: mr r3,r4
  ctx.r3 = ctx.r4;
  // 824D9A90: li r4,1280
  ctx.r4 = tarnwell_standin::kFrontBufferWidth;
  // 824D9A94: li r5,720
  ctx.r5 = tarnwell_standin::kFrontBufferHeight;
  // 824D9A98: bl 0x828B1EBC (VdSwap)
  ctx.lr = 0x824D9A9C;
  __imp__VdSwap(ctx, base);
  // 824D9A9C: li r3,0
  ctx.r3 = 0;
  // 824D9AA0: addi r1,r1,96
  ctx.r1 = uint32_t(ctx.r1) + 96;
  // 824D9AA4: lwz r12,-8(r1)
  ctx.r12 = PPC_LOAD_U32(uint32_t(ctx.r1) - 8);
  // 824D9AA8: mtlr r12
  ctx.lr = ctx.r12;
  // 824D9AAC: blr
}

// Frame callback (pacing object r3), reached through the object's function table.
PPC_RECOMP_FUNC(82460780) {
  // 82460780: lwz r11,40(r3)
  ctx.r11 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingCallbacks);
  // 82460784: addi r11,r11,1
  ctx.r11 = uint32_t(ctx.r11) + 1;
  // 82460788: stw r11,40(r3)
  PPC_STORE_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingCallbacks, uint32_t(ctx.r11));
  // 8246078C: blr
}

// Frame statistics (pacing object r3) -> frames done; the host override wraps it.
PPC_FUNC(__imp__sub_824607B0) {
  // 824607B0: lwz r3,8(r3)
  ctx.r3 = PPC_LOAD_U32(uint32_t(ctx.r3) + tarnwell_standin::kPacingFramesDone);
  // 824607B4: blr
}
