// The copy-and-swap kernels against a byte-by-byte reference, over the lengths and alignments
// where their vector loops, unit tails and streaming stores take over from one another.
#include "rex/memory/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pseudo_random.h"
#include "rex/cpu_features.h"

namespace {

struct Kernel {
  const char* name;
  void (*copy)(void* dest, const void* src, size_t count);
  size_t unit;
  std::array<size_t, 4> source_of;  // output byte i of a unit comes from source byte source_of[i]
};

const Kernel kKernels[] = {
    {"16", rex::memory::copy_and_swap_16_unaligned, 2, {1, 0}},
    {"32", rex::memory::copy_and_swap_32_unaligned, 4, {3, 2, 1, 0}},
    {"16in32", rex::memory::copy_and_swap_16_in_32_unaligned, 4, {2, 3, 0, 1}},
};

std::vector<uint8_t> Pattern(size_t size) { return rex::test::PseudoRandomBytes(size, 0x12345678); }

// Runs one copy between the given misalignments and checks every byte, and that nothing past
// the units was written.
void CheckCopy(const Kernel& kernel, size_t count, size_t dest_shift, size_t src_shift) {
  const size_t bytes = count * kernel.unit;
  const std::vector<uint8_t> source = Pattern(bytes + src_shift);
  std::vector<uint8_t> dest(bytes + dest_shift + 8, 0xEE);
  kernel.copy(dest.data() + dest_shift, source.data() + src_shift, count);
  for (size_t i = 0; i < bytes; ++i) {
    const size_t unit_start = i / kernel.unit * kernel.unit;
    const uint8_t expected = source[src_shift + unit_start + kernel.source_of[i % kernel.unit]];
    ASSERT_EQ(dest[dest_shift + i], expected) << kernel.name << " count " << count << " shifts "
                                              << dest_shift << "/" << src_shift << " byte " << i;
  }
  for (size_t i = bytes + dest_shift; i < dest.size(); ++i) ASSERT_EQ(dest[i], 0xEE) << i;
  for (size_t i = 0; i < dest_shift; ++i) ASSERT_EQ(dest[i], 0xEE) << i;
}

// The kernels as processors with AVX2 run them, and as those without do.
class CopyAndSwapOnEveryPath : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { rex::cpu::DisableAvx2ForTesting(!GetParam()); }
  void TearDown() override { rex::cpu::DisableAvx2ForTesting(false); }
};

INSTANTIATE_TEST_SUITE_P(Paths, CopyAndSwapOnEveryPath, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Avx2" : "Baseline";
                         });

TEST_P(CopyAndSwapOnEveryPath, MatchesTheByteReferenceAtEveryLengthAndAlignment) {
  const size_t counts[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 64, 100};
  const size_t shifts[] = {0, 1, 2, 3, 5, 15};
  for (const Kernel& kernel : kKernels) {
    for (size_t count : counts) {
      for (size_t dest_shift : shifts) {
        for (size_t src_shift : shifts) CheckCopy(kernel, count, dest_shift, src_shift);
      }
    }
  }
}

TEST_P(CopyAndSwapOnEveryPath, LargeCopiesStreamPastTheCacheAndKeepEveryByte) {
  // Above the streaming size, with a destination whose alignment the units can and cannot
  // reach, and an odd unit count that leaves a tail.
  const size_t count = (5u << 20) / 2 + 7;
  for (const Kernel& kernel : kKernels) {
    CheckCopy(kernel, count / (kernel.unit / 2), 4, 1);
    CheckCopy(kernel, count / (kernel.unit / 2), 1, 0);
  }
}

TEST_P(CopyAndSwapOnEveryPath, SwapsInPlace) {
  for (const Kernel& kernel : kKernels) {
    const std::vector<uint8_t> original = Pattern(4 * 37 + 1);
    std::vector<uint8_t> buffer = original;
    kernel.copy(buffer.data() + 1, buffer.data() + 1, 37 * 4 / kernel.unit);
    kernel.copy(buffer.data() + 1, buffer.data() + 1, 37 * 4 / kernel.unit);
    EXPECT_EQ(buffer, original) << kernel.name;
    kernel.copy(buffer.data() + 1, buffer.data() + 1, 37 * 4 / kernel.unit);
    EXPECT_EQ(buffer[1 + kernel.source_of[0]], original[1]) << kernel.name;
  }
}

}  // namespace
