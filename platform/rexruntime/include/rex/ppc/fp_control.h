// The host floating-point control word (MXCSR) that generated code keeps in ctx.fpscr.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "rex/ppc/context.h"

namespace rex::ppc {

// Flush-to-zero and denormals-are-zero: off for scalar code, on for vector code.
inline constexpr uint32_t kFlushDenormalBits = 0x8040;

// A new guest thread's context starts with the live control word.
inline void CaptureHostFPControl(PPCContext& ctx) { ctx.fpscr = _mm_getcsr(); }

// Before scalar floating-point code; the control register is loaded only on a change.
inline void EnterScalarFPMode(PPCContext& ctx) {
  if (ctx.fpscr & kFlushDenormalBits) {
    ctx.fpscr &= ~kFlushDenormalBits;
    _mm_setcsr(ctx.fpscr);
  }
}

// Before vector floating-point code.
inline void EnterVectorFPMode(PPCContext& ctx) {
  if ((ctx.fpscr & kFlushDenormalBits) != kFlushDenormalBits) {
    ctx.fpscr |= kFlushDenormalBits;
    _mm_setcsr(ctx.fpscr);
  }
}

// Host code called from generated code that changes the control word holds one of these,
// so the word the generated code loaded is back when it returns.
class HostFPControlScope {
 public:
  HostFPControlScope() : saved_(_mm_getcsr()) {}
  ~HostFPControlScope() { _mm_setcsr(saved_); }
  HostFPControlScope(const HostFPControlScope&) = delete;
  HostFPControlScope& operator=(const HostFPControlScope&) = delete;

 private:
  uint32_t saved_;
};

}  // namespace rex::ppc
