/*
 * Stores the watched ranges in an unordered vector and translates guest addresses into the
 * physical ones it uses. The public calls without the Locked suffix take the mutex and pass on to
 * their Locked twins. The mutex is not recursive, so code that already holds it must call the
 * Locked forms.
 */
#include "page_watch.h"

#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kPhysicalViewsStart = 0xA0000000;
constexpr std::uint32_t kShiftedViewStart = 0xE0000000;
constexpr std::uint32_t kShiftedViewOffset = 0x1000;

// The second parameter only selects the overload, letting one template compare the field that
// matches its record type.
const GuestBuffer* OwnerOf(const PageWatch& watch, const GuestBuffer*) { return watch.buffer; }
const GuestTexture* OwnerOf(const PageWatch& watch, const GuestTexture*) { return watch.texture; }

}  // namespace

// The sum is 64-bit so that it cannot wrap. For example, 0xA0001000 gives 0x1000 and 0xE0000000
// also gives 0x1000, while 0xFFFFFFFF gives 0x20000FFF after the shift and is refused.
std::optional<std::uint32_t> WatchablePhysicalStart(std::uint32_t address, std::uint32_t length) {
  std::uint64_t start = address;
  if (address >= kPhysicalViewsStart) {
    start = address & (rex::memory::kPhysicalMemorySize - 1);
    if (address >= kShiftedViewStart) start += kShiftedViewOffset;
  } else if (address >= rex::memory::kPhysicalMemorySize) {
    return std::nullopt;
  }
  if (start + length > rex::memory::kPhysicalMemorySize) return std::nullopt;
  return static_cast<std::uint32_t>(start);
}

void PageWatchList::AddLocked(const PageWatch& watch) { entries_.push_back(watch); }

// The index must be in range. Erasing costs the same at any position, but a loop that erases must
// test the same index again.
void PageWatchList::EraseLocked(std::size_t index) {
  entries_[index] = entries_.back();
  entries_.pop_back();
}

template <typename Record>
std::size_t PageWatchList::RemoveEntriesOf(const Record* record) {
  std::size_t removed = 0;
  // An entry for a texture can have a null buffer and the reverse, so searching for null would
  // remove entries of the other kind.
  if (!record) return removed;
  for (std::size_t i = 0; i < entries_.size();) {
    if (OwnerOf(entries_[i], record) == record) {
      EraseLocked(i);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

std::size_t PageWatchList::RemoveLocked(const GuestBuffer* buffer) {
  return RemoveEntriesOf(buffer);
}

std::size_t PageWatchList::RemoveLocked(const GuestTexture* texture) {
  return RemoveEntriesOf(texture);
}

void PageWatchList::Add(const PageWatch& watch) {
  std::lock_guard lock(mutex_);
  AddLocked(watch);
}

std::size_t PageWatchList::Remove(const GuestBuffer* buffer) {
  std::lock_guard lock(mutex_);
  return RemoveLocked(buffer);
}

std::size_t PageWatchList::Remove(const GuestTexture* texture) {
  std::lock_guard lock(mutex_);
  return RemoveLocked(texture);
}

std::size_t PageWatchList::Size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// This adds nothing to the list; an entry must be added separately for the callback to find the
// record.
void WatchPhysicalRange(std::uint32_t physical_start, std::uint32_t length) {
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::memory::Memory* memory = kernel ? kernel->memory() : nullptr;
  if (memory) memory->EnablePhysicalMemoryAccessCallbacks(physical_start, length, true, false);
}

}  // namespace tw::native
