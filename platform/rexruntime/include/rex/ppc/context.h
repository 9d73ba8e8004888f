// The register file of one guest thread as the guest code module uses it.
#pragma once

#include <cstddef>
#include <cstdint>

// Summary overflow, overflow and carry, one byte per bit (0 or 1).
struct PPCXERRegister {
  uint8_t so;
  uint8_t ov;
  uint8_t ca;
};

// One condition field, one byte per bit.
struct PPCCRField {
  uint8_t lt;
  uint8_t gt;
  uint8_t eq;
  uint8_t so;

  // Writes all four bytes; so is a copy of xer.so.
  template <typename T>
  void Compare(T left, T right, const PPCXERRegister& xer) {
    lt = left < right;
    gt = left > right;
    eq = left == right;
    so = xer.so;
  }
};

// A vector register: host byte i holds guest byte 15 - i, so the lanes read in host order.
union alignas(16) PPCVRegister {
  uint8_t u8[16];
  int8_t s8[16];
  uint16_t u16[8];
  int16_t s16[8];
  uint32_t u32[4];
  int32_t s32[4];
  float f32[4];
  uint64_t u64[2];
};
static_assert(sizeof(PPCVRegister) == 16);

// Created by the runtime, one per guest thread; only that thread touches it.
struct PPCContext {
  uint64_t r3;  // first, so a hook naming r3 receives the context's own address
  uint64_t r0, r1, r2;
  uint64_t r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17;
  uint64_t r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
  uint64_t lr;   // guest return address written before every call
  uint64_t ctr;  // target of an indirect call or branch
  PPCXERRegister xer;
  uint32_t reservation;  // the word the last lwarx read, as stored in guest memory
  uint32_t msr;
  PPCCRField cr0, cr1, cr2, cr3, cr4, cr5, cr6, cr7;
  uint32_t fpscr;  // host MXCSR the generated code last loaded; must equal the live one
  uint32_t reserved;
  uint32_t pending_indirect_target;  // set before the resolver is asked for an unserved target
  double f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15;
  double f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
  PPCVRegister v[128];
};

static_assert(offsetof(PPCContext, r3) == 0);
static_assert(offsetof(PPCContext, r0) == 8);
static_assert(offsetof(PPCContext, r1) == 16);
static_assert(offsetof(PPCContext, r2) == 24);
static_assert(offsetof(PPCContext, r4) == 32);
static_assert(offsetof(PPCContext, r31) == 248);
static_assert(offsetof(PPCContext, lr) == 256);
static_assert(offsetof(PPCContext, ctr) == 264);
static_assert(offsetof(PPCContext, xer) == 272);
static_assert(offsetof(PPCContext, reservation) == 276);
static_assert(offsetof(PPCContext, msr) == 280);
static_assert(offsetof(PPCContext, cr0) == 284);
static_assert(offsetof(PPCContext, cr7) == 312);
static_assert(offsetof(PPCContext, fpscr) == 316);
static_assert(offsetof(PPCContext, reserved) == 320);
static_assert(offsetof(PPCContext, pending_indirect_target) == 324);
static_assert(offsetof(PPCContext, f0) == 328);
static_assert(offsetof(PPCContext, f31) == 576);
static_assert(offsetof(PPCContext, v) == 592);
static_assert(sizeof(PPCContext) == 2640);
