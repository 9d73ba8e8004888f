// Bytes without patterns that are the same in every run, for test data and benchmark inputs: the
// high byte of each step of a linear congruential generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rex::test {

inline void FillPseudoRandom(std::uint8_t* data, std::size_t size, std::uint32_t seed = 1) {
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    data[i] = static_cast<std::uint8_t>(state >> 24);
  }
}

inline std::vector<std::uint8_t> PseudoRandomBytes(std::size_t size, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  FillPseudoRandom(bytes.data(), size, seed);
  return bytes;
}

}  // namespace rex::test
