// The floating-point control word: the generated code's mode switches, and host calls that
// must leave it as the generated code loaded it.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <array>

#include "rex/memory/memory.h"
#include "tarnwell_pch.h"

namespace {

constexpr uint32_t kFlush = rex::ppc::kFlushDenormalBits;

// Restores the test thread's control word whatever a case did to it.
class FPControl : public testing::Test {
 protected:
  void SetUp() override { saved_ = _mm_getcsr(); }
  void TearDown() override { _mm_setcsr(saved_); }
  uint32_t saved_ = 0;
};

TEST_F(FPControl, ModeSwitchesLoadTheWordOnlyWhenTheFieldDiffers) {
  PPCContext ctx{};
  _mm_setcsr(saved_ & ~kFlush);
  rex::ppc::CaptureHostFPControl(ctx);
  rex::ppc::EnterVectorFPMode(ctx);
  EXPECT_EQ(ctx.fpscr & kFlush, kFlush);
  EXPECT_EQ(_mm_getcsr(), ctx.fpscr);
  rex::ppc::EnterScalarFPMode(ctx);
  EXPECT_EQ(ctx.fpscr & kFlush, 0u);
  EXPECT_EQ(_mm_getcsr(), ctx.fpscr);
  // The field is trusted: when it already says vector mode, nothing is loaded.
  ctx.fpscr |= kFlush;
  rex::ppc::EnterVectorFPMode(ctx);
  EXPECT_EQ(_mm_getcsr() & kFlush, 0u);
}

TEST_F(FPControl, ScalarModeComputesWithDenormalsAndVectorModeFlushesThem) {
  PPCContext ctx{};
  rex::ppc::CaptureHostFPControl(ctx);
  volatile float tiny = 1e-39f;  // a denormal single
  rex::ppc::EnterScalarFPMode(ctx);
  EXPECT_NE(tiny * 1.0f, 0.0f);
  rex::ppc::EnterVectorFPMode(ctx);
  EXPECT_EQ(tiny * 1.0f, 0.0f);
}

TEST_F(FPControl, RuntimeExportsLeaveTheGeneratedCodesWordInForce) {
  rex::memory::Memory memory;
  ASSERT_TRUE(memory.Initialize());
  uint8_t* base = memory.virtual_membase();
  constexpr uint32_t kScratch = 0xA0002000;
  rex::ppc::StoreBE64(base, kScratch, uint64_t(-10));   // 1 us, relative
  rex::ppc::StoreBE32(base, kScratch + 8, 0x41000000);  // "A", then a zero
  PPCFunc* const exports[] = {__imp__XGetGameRegion,
                              __imp__KeQueryPerformanceFrequency,
                              __imp__KeDelayExecutionThread,
                              __imp__VdSwap,
                              __imp__NtClose,
                              __imp__DbgPrint};
  for (uint32_t mode : {0u, kFlush}) {
    for (PPCFunc* fn : exports) {
      PPCContext ctx{};
      rex::ppc::CaptureHostFPControl(ctx);
      if (mode) {
        rex::ppc::EnterVectorFPMode(ctx);
      } else {
        rex::ppc::EnterScalarFPMode(ctx);
      }
      ctx.r3 = kScratch + 8;
      ctx.r5 = kScratch;
      fn(ctx, base);
      EXPECT_EQ(_mm_getcsr(), ctx.fpscr) << "mode " << mode;
    }
  }
}

TEST_F(FPControl, HostCodeThatChangesTheWordRestoresItOnReturn) {
  PPCContext ctx{};
  rex::ppc::CaptureHostFPControl(ctx);
  rex::ppc::EnterVectorFPMode(ctx);
  {
    rex::ppc::HostFPControlScope scope;
    _mm_setcsr((ctx.fpscr & ~kFlush) | _MM_ROUND_TOWARD_ZERO);
  }
  EXPECT_EQ(_mm_getcsr(), ctx.fpscr);
}

}  // namespace
