/*
 * Copies arrays of 16- or 32-bit units with their bytes reversed, or with the halves of each
 * 32-bit unit exchanged. The public functions pick a kernel for CopyAndSwap, which sends whole
 * 32-byte vectors through ShuffleAvx2 when AVX2 is available and the rest through SwapUnits. Both
 * paths must agree, so a kernel's SwapUnit and kOrder have to describe the same swap.
 */
#include "rex/memory/byte_order.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "rex/cpu_features.h"

namespace rex::memory {
namespace {

// Each swap: its unit, the unit's swap, and the byte order of 16 swapped bytes.
struct Swap16 {
  using Unit = uint16_t;
  static Unit SwapUnit(Unit v) { return __builtin_bswap16(v); }
  static constexpr uint8_t kOrder[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
};

struct Swap32 {
  using Unit = uint32_t;
  static Unit SwapUnit(Unit v) { return __builtin_bswap32(v); }
  static constexpr uint8_t kOrder[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
};

// Exchanges the halves without touching the byte order inside them: 0x11223344 becomes 0x33441122,
// so the bytes 44 33 22 11 in memory become 22 11 44 33.
struct Swap16In32 {
  using Unit = uint32_t;
  static Unit SwapUnit(Unit v) { return (v << 16) | (v >> 16); }
  static constexpr uint8_t kOrder[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
};

template <typename Kernel>
void SwapUnits(uint8_t* d, const uint8_t* s, size_t count) {
  using Unit = typename Kernel::Unit;
  for (size_t i = 0; i < count; ++i) {
    Unit v;
    std::memcpy(&v, s + i * sizeof(Unit), sizeof(Unit));
    v = Kernel::SwapUnit(v);
    std::memcpy(d + i * sizeof(Unit), &v, sizeof(Unit));
  }
}

#if defined(__x86_64__)
template <bool Stream>
__attribute__((target("avx2"))) inline void ShuffleOne(uint8_t* d, const uint8_t* s,
                                                       __m256i shuffle) {
  const __m256i v =
      _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), shuffle);
  if constexpr (Stream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
  }
}

// Swaps whole 32-byte vectors from s to d with one byte shuffle each; returns the bytes done.
// Stream needs d aligned to 32 bytes.
template <bool Stream>
__attribute__((target("avx2"))) size_t ShuffleAvx2(uint8_t* d, const uint8_t* s, size_t bytes,
                                                   const uint8_t* order) {
  // The shuffle picks bytes within each 128-bit half separately, so both halves need the same 16
  // indices.
  const __m256i shuffle =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(order)));
  size_t done = 0;
  for (; done + 128 <= bytes; done += 128) {
    ShuffleOne<Stream>(d + done, s + done, shuffle);
    ShuffleOne<Stream>(d + done + 32, s + done + 32, shuffle);
    ShuffleOne<Stream>(d + done + 64, s + done + 64, shuffle);
    ShuffleOne<Stream>(d + done + 96, s + done + 96, shuffle);
  }
  for (; done + 32 <= bytes; done += 32) ShuffleOne<Stream>(d + done, s + done, shuffle);
  // Streaming stores are weakly ordered: without the fence another thread could see a later store,
  // such as a ready flag, before the swapped data.
  if constexpr (Stream) _mm_sfence();
  return done;
}

#endif

template <typename Kernel>
void CopyAndSwap(void* dest, const void* src, size_t count) {
  using Unit = typename Kernel::Unit;
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  size_t done = 0;
#if defined(__x86_64__)
  const size_t bytes = count * sizeof(Unit);
  // Whole units up to a 32-byte aligned destination, when the streaming path can reach one.
  const size_t head = (0 - reinterpret_cast<uintptr_t>(d)) & 31;
  if (cpu::HasAvx2()) {
    // With d 4 bytes past a boundary, head is 28, so seven 32-bit units are swapped singly first.
    // An odd address can't be aligned by whole units and takes the unaligned path. kStreamingBytes
    // must be at least 31, or bytes - head could wrap.
    if (bytes >= kStreamingBytes && head % sizeof(Unit) == 0) {
      SwapUnits<Kernel>(d, s, head / sizeof(Unit));
      done = head + ShuffleAvx2<true>(d + head, s + head, bytes - head, Kernel::kOrder);
    } else {
      done = ShuffleAvx2<false>(d, s, bytes, Kernel::kOrder);
    }
  }
#endif
  // Ten 32-bit units on the unaligned path leave done at 32 of 40 bytes, so two remain; without
  // AVX2 done is 0 and this swaps them all.
  SwapUnits<Kernel>(d + done, s + done, count - done / sizeof(Unit));
}

}  // namespace

void copy_and_swap_16_unaligned(void* dest, const void* src, size_t count) {
  CopyAndSwap<Swap16>(dest, src, count);
}

void copy_and_swap_32_unaligned(void* dest, const void* src, size_t count) {
  CopyAndSwap<Swap32>(dest, src, count);
}

void copy_and_swap_16_in_32_unaligned(void* dest, const void* src, size_t count) {
  CopyAndSwap<Swap16In32>(dest, src, count);
}

}  // namespace rex::memory
