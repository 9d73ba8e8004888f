// Guest memory access for generated and host code: big-endian data at 32-bit guest addresses.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "rex/ppc/context.h"

namespace rex::ppc {

// The heap from 0xE0000000 up lies 4 KiB further on in host memory.
inline constexpr uint32_t kShiftedHeapBase = 0xE0000000;
inline constexpr uint32_t kShiftedHeapHostOffset = 0x1000;

inline uint8_t* GuestToHost(uint8_t* base, uint32_t address) {
  return base + address + (address >= kShiftedHeapBase ? kShiftedHeapHostOffset : 0);
}

// ThreadSanitizer is told to leave the accesses of the helpers below alone (the guest orders
// them with reservations and barriers that the checker does not model), which would hide a race
// on host data that went through them; so in its builds each helper first makes sure that its
// bytes lie in guest memory. Aborts, naming the helper and the address, when the `size` bytes at
// `address` of `base` lie outside every live guest memory.
void CheckGuestAccess(const char* helper, uint8_t* base, uint32_t address, uint32_t size);

// The host bytes that a helper reads or writes, checked first in ThreadSanitizer builds.
inline uint8_t* AccessedBytes(const char* helper, uint8_t* base, uint32_t address, uint32_t size) {
#if defined(__SANITIZE_THREAD__)
  CheckGuestAccess(helper, base, address, size);
#endif
  return GuestToHost(base, address);
}

inline uint16_t ByteSwap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t ByteSwap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ByteSwap(uint64_t v) { return __builtin_bswap64(v); }

inline uint8_t LoadBE8(uint8_t* base, uint32_t address) {
  return *AccessedBytes("LoadBE8", base, address, 1);
}

inline uint16_t LoadBE16(uint8_t* base, uint32_t address) {
  uint16_t v;
  std::memcpy(&v, AccessedBytes("LoadBE16", base, address, sizeof(v)), sizeof(v));
  return ByteSwap(v);
}

inline uint32_t LoadBE32(uint8_t* base, uint32_t address) {
  uint32_t v;
  std::memcpy(&v, AccessedBytes("LoadBE32", base, address, sizeof(v)), sizeof(v));
  return ByteSwap(v);
}

inline uint64_t LoadBE64(uint8_t* base, uint32_t address) {
  uint64_t v;
  std::memcpy(&v, AccessedBytes("LoadBE64", base, address, sizeof(v)), sizeof(v));
  return ByteSwap(v);
}

inline void StoreBE8(uint8_t* base, uint32_t address, uint8_t v) {
  *AccessedBytes("StoreBE8", base, address, 1) = v;
}

inline void StoreBE16(uint8_t* base, uint32_t address, uint16_t v) {
  v = ByteSwap(v);
  std::memcpy(AccessedBytes("StoreBE16", base, address, sizeof(v)), &v, sizeof(v));
}

inline void StoreBE32(uint8_t* base, uint32_t address, uint32_t v) {
  v = ByteSwap(v);
  std::memcpy(AccessedBytes("StoreBE32", base, address, sizeof(v)), &v, sizeof(v));
}

inline void StoreBE64(uint8_t* base, uint32_t address, uint64_t v) {
  v = ByteSwap(v);
  std::memcpy(AccessedBytes("StoreBE64", base, address, sizeof(v)), &v, sizeof(v));
}

// lfs: a big-endian single widened to the double of an f register; stfs narrows it back.
inline double LoadFloat(uint8_t* base, uint32_t address) {
  uint32_t bits = LoadBE32(base, address);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

inline void StoreFloat(uint8_t* base, uint32_t address, double v) {
  float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  StoreBE32(base, address, bits);
}

inline double LoadDouble(uint8_t* base, uint32_t address) {
  uint64_t bits = LoadBE64(base, address);
  double d;
  std::memcpy(&d, &bits, sizeof(d));
  return d;
}

inline void StoreDouble(uint8_t* base, uint32_t address, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  StoreBE64(base, address, bits);
}

// lvx: the address is rounded down to 16 and the bytes are reversed into the register.
inline PPCVRegister LoadVector(uint8_t* base, uint32_t address) {
  const uint8_t* src = GuestToHost(base, address & ~0xFu);
  PPCVRegister v;
  for (int i = 0; i < 16; ++i) v.u8[i] = src[15 - i];
  return v;
}

inline void StoreVector(uint8_t* base, uint32_t address, const PPCVRegister& v) {
  uint8_t* dst = GuestToHost(base, address & ~0xFu);
  for (int i = 0; i < 16; ++i) dst[15 - i] = v.u8[i];
}

// lwarx: the raw word goes into the reservation, the swapped word into the register.
inline uint32_t LoadReserved(PPCContext& ctx, uint8_t* base, uint32_t address) {
  std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(GuestToHost(base, address)));
  ctx.reservation = word.load();
  return ByteSwap(ctx.reservation);
}

// stwcx.: one locked compare-and-exchange against the reservation; cr0.eq tells success.
inline bool StoreConditional(PPCContext& ctx, uint8_t* base, uint32_t address, uint32_t value) {
  std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(GuestToHost(base, address)));
  uint32_t expected = ctx.reservation;
  bool stored = word.compare_exchange_strong(expected, ByteSwap(value));
  ctx.cr0 = {0, 0, static_cast<uint8_t>(stored), ctx.xer.so};
  return stored;
}

// sync, lwsync, eieio.
inline void MemoryBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

}  // namespace rex::ppc
