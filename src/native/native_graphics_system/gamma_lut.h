// The display controller's gamma table as the guest programs it through registers 0x1921 to
// 0x1927: 256 entries of three 10-bit components (blue in bits 0-9, green 10-19, red 20-29).
#pragma once

#include <array>
#include <cstdint>

namespace tw::native {

struct GammaLut {
  std::array<std::uint32_t, 256> entries = IdentityRamp();
  std::uint32_t read_write_mode = 0;
  std::uint32_t index = 0;
  std::uint32_t write_enable_mask = 7;
  std::uint32_t component = 0;
  // Writes that changed an entry; 0 while the table was never changed.
  std::uint32_t version = 0;
  std::uint32_t pwl_writes = 0;
  std::uint32_t register_writes = 0;

  // Entry i holds floor(i * 1023 / 255) in each component.
  static std::array<std::uint32_t, 256> IdentityRamp();
};

inline constexpr std::uint32_t kGammaFirstRegister = 0x1921;
inline constexpr std::uint32_t kGammaLastRegister = 0x1927;

// Applies one register write (index 0x1921 to 0x1927); true when an entry changed.
bool WriteGammaLutRegister(GammaLut& lut, std::uint32_t index, std::uint32_t value);

}  // namespace tw::native
