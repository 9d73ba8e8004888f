// The reservations of the live guest memories, and the check of the guest memory helpers against
// them, which ThreadSanitizer builds make.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/memory_internal.h"
#include "rex/ppc/memory.h"

namespace rex::memory {
namespace {

// Guest memories alive at once: tests make a few, the game one.
constexpr std::size_t kMaxCheckedReservations = 64;

// Relaxed atomics: a thread reaches a memory's helpers only after its reservation was made, and
// the check must not order the threads it checks, which would hide their races.
std::array<std::atomic<const uint8_t*>, kMaxCheckedReservations> reservations{};
// The slots from this one on were never used.
std::atomic<std::size_t> used_slots{0};

bool InCheckedReservation(const uint8_t* host, uint32_t size) {
  const auto address = reinterpret_cast<std::uintptr_t>(host);
  const std::size_t used = used_slots.load(std::memory_order_relaxed);
  for (std::size_t slot = 0; slot < used; ++slot) {
    const auto start =
        reinterpret_cast<std::uintptr_t>(reservations[slot].load(std::memory_order_relaxed));
    if (start != 0 && address >= start && address - start <= kReservationSize - size) return true;
  }
  return false;
}

}  // namespace

void AddCheckedReservation(const uint8_t* membase) {
  for (std::size_t slot = 0; slot < kMaxCheckedReservations; ++slot) {
    const uint8_t* empty = nullptr;
    if (!reservations[slot].compare_exchange_strong(empty, membase, std::memory_order_relaxed)) {
      continue;
    }
    std::size_t used = used_slots.load(std::memory_order_relaxed);
    while (used <= slot &&
           !used_slots.compare_exchange_weak(used, slot + 1, std::memory_order_relaxed)) {
    }
    return;
  }
  std::fprintf(stderr,
               "Guest memory: the access check follows at most %zu guest memories at once\n",
               kMaxCheckedReservations);
  std::abort();
}

void RemoveCheckedReservation(const uint8_t* membase) {
  for (auto& reservation : reservations) {
    const uint8_t* expected = membase;
    if (reservation.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed)) return;
  }
}

}  // namespace rex::memory

namespace rex::ppc {

void CheckGuestAccess(const char* helper, uint8_t* base, uint32_t address, uint32_t size) {
  const uint8_t* host = GuestToHost(base, address);
  if (memory::InCheckedReservation(host, size)) return;
  std::fprintf(stderr,
               "rex::ppc::%s: guest address %08X of base %p (host %p) is not guest memory, or the "
               "access runs past its end; host data must not go through the guest memory "
               "helpers\n",
               helper, address, static_cast<void*>(base), static_cast<const void*>(host));
  std::abort();
}

}  // namespace rex::ppc
