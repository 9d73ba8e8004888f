// The guest's GPU register window: the readable registers, the scratch registers and the display
// controller's gamma table.
#include <algorithm>

#include "../native_graphics_system.h"
#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"
#include "video_mode.h"

namespace tw::native {
namespace {

// These are indices of 32-bit registers, not byte offsets: 0x1C5 lies at offset 0x714 of the
// window.
constexpr std::uint32_t kRegisterRingWritePointer = 0x1C5;
constexpr std::uint32_t kRegisterScratchMask = 0x1DC;
constexpr std::uint32_t kRegisterScratchAddress = 0x1DD;
constexpr std::uint32_t kRegisterScratchFirst = 0x578;
constexpr std::uint32_t kRegisterScratchLast = 0x57F;
constexpr std::uint32_t kRegisterGammaSequentialColor = 0x1923;
constexpr std::uint32_t kRegisterGammaPwlData = 0x1924;
constexpr std::uint32_t kRegisterGamma30BitColor = 0x1925;
constexpr std::uint32_t kRegisterGammaWriteEnable = 0x1927;

// 10-bit component c of an entry: 0 red (bits 20-29), 1 green (10-19), 2 blue (0-9).
constexpr std::uint32_t ComponentShift(std::uint32_t c) { return 20 - 10 * c; }

}  // namespace

// Spreads the 256 indices over the 10-bit range with the same value in all three components. The
// division rounds down: 64 gives 256, and 255 gives exactly 1023.
std::array<std::uint32_t, 256> GammaLut::IdentityRamp() {
  std::array<std::uint32_t, 256> ramp{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint32_t d = i * 1023 / 255;
    ramp[i] = d | d << 10 | d << 20;
  }
  return ramp;
}

// Applies one register write to the table and tells whether an entry changed. It takes no lock
// itself; WriteRegister holds gamma_mutex_ around it. Writes that are ignored still count in
// register_writes.
bool WriteGammaLutRegister(GammaLut& lut, std::uint32_t index, std::uint32_t value) {
  ++lut.register_writes;
  bool changed = false;
  switch (index) {
    case kGammaFirstRegister:
      lut.read_write_mode = value;
      break;
    case kGammaFirstRegister + 1:
      // Choosing an entry also goes back to red, so a sequence broken off after one or two
      // components can't shift the colours of the next.
      lut.index = value & 0xFF;
      lut.component = 0;
      break;
    case kRegisterGammaSequentialColor: {
      // With bit 0 of the mode set, colour writes are dropped and neither the index nor the
      // component moves.
      if (lut.read_write_mode & 1) break;
      const std::uint32_t c = lut.component;
      // The mask runs opposite to the component order: red (c = 0) needs bit 2, green bit 1, blue
      // bit 0.
      if (lut.write_enable_mask & (1u << (2 - c))) {
        std::uint32_t& entry = lut.entries[lut.index];
        const std::uint32_t shift = ComponentShift(c);
        // Keeps the upper 10 bits of a 16-bit colour, so 0x8000 becomes 512, and replaces only
        // this component's field.
        const std::uint32_t updated =
            (entry & ~(0x3FFu << shift)) | (((value >> 6) & 0x3FF) << shift);
        changed = updated != entry;
        entry = updated;
      }
      // The position advances even when the mask blocked the write, so the guest's red, green,
      // blue order stays in step. After blue comes the next entry, and 255 wraps to 0.
      if (++lut.component == 3) {
        lut.component = 0;
        lut.index = (lut.index + 1) & 0xFF;
      }
      break;
    }
    case kRegisterGammaPwlData:
      // Piecewise-linear data is only counted for the log line; the entries and the version stay
      // as they are.
      ++lut.pwl_writes;
      break;
    case kRegisterGamma30BitColor: {
      if (lut.read_write_mode & 1) break;
      if (lut.write_enable_mask) {
        // Widens each enable bit to its 10-bit field: a mask of 5 gives 0x3FF003FF, which writes
        // red and blue and keeps green.
        std::uint32_t field_mask = 0;
        for (std::uint32_t bit = 0; bit < 3; ++bit) {
          if (lut.write_enable_mask & (1u << bit)) field_mask |= 0x3FFu << (10 * bit);
        }
        std::uint32_t& entry = lut.entries[lut.index];
        const std::uint32_t updated = (entry & ~field_mask) | (value & field_mask);
        changed = updated != entry;
        entry = updated;
      }
      // One write fills a whole entry, so the index moves on even when the mask is 0, and the next
      // sequential write starts at red.
      lut.index = (lut.index + 1) & 0xFF;
      lut.component = 0;
      break;
    }
    case kRegisterGammaWriteEnable:
      lut.write_enable_mask = value & 7;
      break;
    default:
      break;
  }
  // Writing the same value again leaves the version alone, so a new version means new contents.
  if (changed) ++lut.version;
  return changed;
}

// Answers from constants and the current video mode, not from earlier writes; a register without a
// case reads as 0. Offset 0x6544, for example, is index 0x1951 and gives 1.
std::uint32_t NativeGraphicsSystem::MmioRead(void* ppc_context, void* callback_context,
                                             std::uint32_t address) {
  switch ((address & 0xFFFF) >> 2) {
    case 0x0F00:
      return 0x08100748;
    case 0x0F01:
      return 0x0000200E;
    case 0x194C:
      return std::min(QueryDisplaySize().height, 4095u);
    case 0x1951:
      return 1;
    case 0x1961: {
      const DisplaySize size = QueryDisplaySize();
      return DisplaySizeRegister(size.width, size.height);
    }
    default:
      return 0;
  }
}

// Static, so the object comes from the context given at registration. A write to the ring's write
// pointer is a kick; all other registers go to WriteRegister.
void NativeGraphicsSystem::MmioWrite(void* ppc_context, void* callback_context,
                                     std::uint32_t address, std::uint32_t value) {
  auto* system = static_cast<NativeGraphicsSystem*>(callback_context);
  const std::uint32_t index = (address & 0xFFFF) >> 2;
  if (index != kRegisterRingWritePointer) {
    system->WriteRegister(index, value);
    return;
  }
  // The ring is walked before the write-back, which tells the guest that the space up to this
  // pointer may be filled again.
  system->WalkRing(value);
  const std::uint32_t write_back = system->read_pointer_write_back_.load();
  if (write_back && system->memory_) {
    // The guest sees its read pointer equal to its write pointer: everything is consumed.
    system->StorePhysical(write_back, __builtin_bswap32(value));
  }
  system->ring_kicks_.fetch_add(1);
}

void NativeGraphicsSystem::WriteRegister(std::uint32_t index, std::uint32_t value) {
  if (index >= kGammaFirstRegister && index <= kGammaLastRegister) {
    std::lock_guard lock(gamma_mutex_);
    WriteGammaLutRegister(gamma_lut_, index, value);
    return;
  }
  // Each test covers 0x400 registers, 0x4000 to 0x43FF and 0x4400 to 0x47FF; these writes are only
  // counted here.
  if ((index & ~0x3FFu) == 0x4000) ring_counters_.vertex_constant_writes.fetch_add(1);
  if ((index & ~0x3FFu) == 0x4400) ring_counters_.pixel_constant_writes.fetch_add(1);
  if (index == kRegisterScratchMask) {
    scratch_mask_.store(value);
  } else if (index == kRegisterScratchAddress) {
    scratch_address_.store(value);
  } else if (index >= kRegisterScratchFirst && index <= kRegisterScratchLast) {
    const std::uint32_t n = index - kRegisterScratchFirst;
    // A scratch register is copied to guest memory only if its mask bit is set: 0x57A is n = 2,
    // needs bit 2 and lands 8 bytes past the scratch address, in big-endian order.
    if ((scratch_mask_.load() & (1u << n)) && memory_) {
      StorePhysical(scratch_address_.load() + 4 * n, __builtin_bswap32(value));
      ring_counters_.scratch_writes.fetch_add(1);
    }
  }
}

// Entries and version are taken under one lock, so they belong together. The destination must have
// room for 256 values.
std::uint32_t NativeGraphicsSystem::CopyGammaLut(std::uint32_t* destination) {
  std::lock_guard lock(gamma_mutex_);
  std::copy(gamma_lut_.entries.begin(), gamma_lut_.entries.end(), destination);
  return gamma_lut_.version;
}

}  // namespace tw::native
