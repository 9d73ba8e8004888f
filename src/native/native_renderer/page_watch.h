// The page-watch list: the ranges of guest physical memory whose CPU writes the renderer watches,
// each naming the texture or the buffer whose host copy it belongs to (entries own nothing). The
// runtime reports writes into armed pages to the invalidation callback, which drops the entries
// it hits and marks their records. The list has a mutex of its own, the page-watch mutex: it may
// be taken while the registry mutex is held, never the other way round.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tw::native {

struct GuestTexture;
struct GuestBuffer;

struct PageWatch {
  std::uint32_t physical_start = 0;
  std::uint32_t length = 0;  // in bytes
  GuestTexture* texture = nullptr;
  GuestBuffer* buffer = nullptr;
};
static_assert(sizeof(PageWatch) == 24);

// The physical address at which guest data at the address can be watched: the address itself
// below 0x20000000, the low 29 bits in the physical views from 0xA0000000 (plus 0x1000 from
// 0xE0000000, whose view is shifted by a page). None in 0x20000000 to 0x9FFFFFFF, which is not
// physical memory, and none when the length bytes from there leave the 512 MiB of physical
// memory.
std::optional<std::uint32_t> WatchablePhysicalStart(std::uint32_t address, std::uint32_t length);

class PageWatchList {
 public:
  // The page-watch mutex, to be held for the calls named Locked.
  std::mutex& mutex() { return mutex_; }
  // The entries, in no particular order.
  const std::vector<PageWatch>& EntriesLocked() const { return entries_; }
  void AddLocked(const PageWatch& watch);
  // Removes one entry; the last entry takes its place.
  void EraseLocked(std::size_t index);
  // Remove every entry of the record; they return how many there were.
  std::size_t RemoveLocked(const GuestBuffer* buffer);
  std::size_t RemoveLocked(const GuestTexture* texture);

  // The same, each taking the mutex.
  void Add(const PageWatch& watch);
  std::size_t Remove(const GuestBuffer* buffer);
  std::size_t Remove(const GuestTexture* texture);
  std::size_t Size();

  // The handle under which the renderer's invalidation callback is registered with the runtime;
  // while it is null nothing is watched.
  void* invalidation_handle() const { return invalidation_handle_.load(); }
  void set_invalidation_handle(void* handle) { invalidation_handle_.store(handle); }

 private:
  template <typename Record>
  std::size_t RemoveEntriesOf(const Record* record);

  std::mutex mutex_;
  std::vector<PageWatch> entries_;
  std::atomic<void*> invalidation_handle_{nullptr};
};

// The renderer's list (file-scope state).
PageWatchList& PageWatches();

// Asks the running kernel state's memory to report writes into the physical range; nothing
// without a kernel state.
void WatchPhysicalRange(std::uint32_t physical_start, std::uint32_t length);

}  // namespace tw::native
