/*
 * Connects the runtime's write watch to the page-watch list. Registration stores the callback's
 * handle in both the context and the list; from then on a guest write runs the callback, which
 * flags the affected records and erases their entries under the page-watch mutex. Unregistering
 * undoes this in an order that disarms the list before the runtime is told.
 */
#include "page_invalidation.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "guest_records.h"
#include "page_watch.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native {
namespace {

constexpr std::uint64_t kPageMask = rex::memory::kPageSize - 1;

// Both roundings rely on a power-of-two page size, and an aligned address is its own result in
// either direction.
std::uint64_t PageDown(std::uint64_t address) { return address & ~kPageMask; }
std::uint64_t PageUp(std::uint64_t address) { return (address + kPageMask) & ~kPageMask; }

std::uint64_t EndOf(const PageWatch& watch) {
  return std::uint64_t{watch.physical_start} + watch.length;
}

// Both ranges are half open, so an entry that starts exactly at the end of the written pages is
// not hit.
bool Overlaps(const PageWatch& watch, std::uint64_t start, std::uint64_t end) {
  return watch.physical_start < end && start < EndOf(watch);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> OnPageInvalidated(void*, std::uint32_t address,
                                                          std::uint32_t length, bool) {
  PageWatchList& watches = PageWatches();
  std::lock_guard lock(watches.mutex());
  // This is a reference to the live vector, so the loops below see each erasure at once; the mutex
  // stays held until the return.
  const std::vector<PageWatch>& entries = watches.EntriesLocked();
  std::uint64_t start = PageDown(address);
  std::uint64_t end = PageUp(std::uint64_t{address} + length);
  // Every entry on the written pages goes. The runtime stops watching the whole range returned,
  // so an entry that reaches past it widens it, and the entries on the added pages go as well.
  for (bool widened = true; widened;) {
    widened = false;
    for (std::size_t i = 0; i < entries.size();) {
      const PageWatch& watch = entries[i];
      if (!Overlaps(watch, start, end)) {
        ++i;
        continue;
      }
      if (watch.texture) watch.texture->invalidated = true;
      if (watch.buffer) watch.buffer->written = true;
      WatchHitCounter().fetch_add(1);
      // With 4 KiB pages, a write in 0x5000 to 0x6000 that hits an entry ending at 0x7100 moves
      // the end to 0x8000. Entries already passed over may lie on the added pages, hence another
      // pass. The passes end because each widening also erases an entry.
      if (watch.physical_start < start || EndOf(watch) > end) {
        start = std::min(start, PageDown(watch.physical_start));
        end = std::max(end, PageUp(EndOf(watch)));
        widened = true;
      }
      // Comes last, since watch refers to the slot that this call overwrites. The index stays put
      // because the entry moved into the slot has not been tested yet.
      watches.EraseLocked(i);
    }
  }
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)};
}

bool RegisterPageInvalidation(RenderContext& context) {
  if (context.page_invalidation.handle) return true;
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::memory::Memory* memory = kernel ? kernel->memory() : nullptr;
  void* handle =
      memory ? memory->RegisterPhysicalMemoryInvalidationCallback(OnPageInvalidated, nullptr)
             : nullptr;
  rex::corelog::Info("Native renderer: page watch {}",
                     handle ? "registered" : "UNAVAILABLE (textures re-upload on Unlock only)");
  if (!handle) return false;
  context.page_invalidation = {memory, handle};
  // Published only once the callback exists, so no watch is armed that nobody would answer.
  PageWatches().set_invalidation_handle(handle);
  return true;
}

void UnregisterPageInvalidation(RenderContext& context) {
  const PageInvalidationRegistration registration = context.page_invalidation;
  if (!registration.handle) return;
  context.page_invalidation = {};
  PageWatchList& watches = PageWatches();
  // The list may by now hold the handle of another registration, which must stay armed.
  if (watches.invalidation_handle() == registration.handle)
    watches.set_invalidation_handle(nullptr);
  rex::system::KernelState* kernel = rex::system::kernel_state();
  // The stored memory pointer is compared with the running one before it is followed, as its
  // memory may have ended.
  if (kernel && kernel->memory() == registration.memory) {
    registration.memory->UnregisterPhysicalMemoryInvalidationCallback(registration.handle);
  }
}

}  // namespace tw::native
