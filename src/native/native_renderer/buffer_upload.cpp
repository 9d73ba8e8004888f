/*
 * Keeps a host copy of guest vertex or index data current. UploadBuffer lets RefreshBuffer reread
 * the guest header, reserves space in the upload ring, arms the page watch, swaps the bytes into
 * the ring and records a GPU copy into the default-heap buffer between two state transitions. All
 * the steps that can fail come before the watch is armed, so dirty is cleared only for data that
 * is really copied. The GuestBuffer record carries the range, the host resource, its last recorded
 * state and the flags from one call to the next.
 */
#include "buffer_upload.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "../message_budget.h"
#include "debug_name.h"
#include "deferred_release.h"
#include "guest_memory.h"
#include "guest_records.h"
#include "page_watch.h"
#include "registry.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "rex/memory/byte_order.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;
using rex::ui::d3d12::Transition;

// Each kind of buffer message has a budget of its own for the process.
MessageBudget unreadable_logs_left{16};
MessageBudget creation_logs_left{16};
MessageBudget ring_full_logs_left{16};

const char* KindName(const GuestBuffer& buffer) {
  return buffer.kind == kIndexBuffer ? "index" : "vertex";
}

D3D12_RESOURCE_STATES DrawingState(const GuestBuffer& buffer) {
  return buffer.kind == kIndexBuffer ? D3D12_RESOURCE_STATE_INDEX_BUFFER
                                     : D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
}

bool CreateHostBuffer(RenderContext& context, GuestBuffer& buffer, std::uint64_t length) {
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = BufferDesc(length);
  // The buffer starts as a copy destination, so its first upload needs no barrier:
  // RecordTransition finds the state already right.
  const HRESULT result = context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_ID3D12Resource, &buffer.resource);
  if (FAILED(result)) {
    if (TakeBudget(creation_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: {} buffer {:08X} ({} bytes) could not be created (HRESULT {:08X})",
          KindName(buffer), buffer.address, length, static_cast<std::uint32_t>(result));
    }
    return false;
  }
  buffer.state = D3D12_RESOURCE_STATE_COPY_DEST;
  SetDebugName(buffer.resource.Get(), fmt::format("{} buffer {:08X} {} bytes", KindName(buffer),
                                                  buffer.address, buffer.size));
  return true;
}

// Replaces the buffer's page watch by one of its current data, when that lies in physical memory
// and the renderer's invalidation callback is registered. Armed before the data is read, so that
// a write during the copy brings a new upload.
void WatchBufferData(GuestBuffer& buffer) {
  PageWatchList& watches = PageWatches();
  buffer.watched = false;
  if (!watches.invalidation_handle()) return;
  const std::optional<std::uint32_t> start =
      WatchablePhysicalStart(buffer.data_address, buffer.size);
  if (!start) return;
  {
    // The old entry goes, written is reset and the new entry comes under one hold of the mutex, so
    // no other holder sees the change half done.
    std::lock_guard lock(watches.mutex());
    watches.RemoveLocked(&buffer);
    buffer.written = false;
    watches.AddLocked({*start, buffer.size, nullptr, &buffer});
  }
  // The entry is already in the list when the range becomes watched, so a write caught right away
  // can find it.
  WatchPhysicalRange(*start, buffer.size);
  buffer.watched = true;
}

void RecordTransition(ID3D12GraphicsCommandList* list, GuestBuffer& buffer,
                      D3D12_RESOURCE_STATES state) {
  // Direct3D 12 rejects a transition whose before and after states are equal, so nothing is
  // recorded then.
  if (buffer.state == static_cast<std::uint32_t>(state)) return;
  const D3D12_RESOURCE_BARRIER barrier =
      Transition(buffer.resource.Get(), static_cast<D3D12_RESOURCE_STATES>(buffer.state), state);
  list->ResourceBarrier(1, &barrier);
  // This is the state at the end of what has been recorded, not what the GPU has reached; it holds
  // as long as lists execute in the order they were recorded.
  buffer.state = state;
}

}  // namespace

BufferSwap SwapOf(const GuestBuffer& buffer) {
  if (buffer.kind == kIndexBuffer)
    return buffer.index32 ? BufferSwap::kSwap32 : BufferSwap::kSwap16;
  switch (buffer.endian) {
    case 0:
      return BufferSwap::kNone;
    case 1:
      return BufferSwap::kSwap16;
    default:
      return BufferSwap::kSwap32;
  }
}

void CopyBufferData(std::uint8_t* dest, const std::uint8_t* source, std::uint64_t length,
                    BufferSwap swap) {
  // For the bytes 11 22 33 44, kSwap16 writes 22 11 44 33 and kSwap32 writes 44 33 22 11. The swap
  // helpers take a count of units: 12 bytes are 6 halfwords or 3 words, and a length that is a
  // multiple of 4 leaves no remainder.
  switch (swap) {
    case BufferSwap::kNone:
      std::memcpy(dest, source, length);
      break;
    case BufferSwap::kSwap16:
      rex::memory::copy_and_swap_16_unaligned(dest, source, length / 2);
      break;
    case BufferSwap::kSwap32:
      rex::memory::copy_and_swap_32_unaligned(dest, source, length / 4);
      break;
  }
}

bool RefreshBuffer(GuestBuffer& buffer) {
  const std::optional<BufferHeader> header = ReadBufferHeader(buffer.address, buffer.kind);
  if (!header) {
    if (TakeBudget(unreadable_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: {} buffer {:08X} header is outside guest memory - not uploaded",
          KindName(buffer), buffer.address);
    }
    return false;
  }
  buffer.endian = header->endian;
  if (buffer.kind == kIndexBuffer) buffer.index32 = header->index32;
  // With the same range the host buffer, the watch and dirty stay as they are.
  if (header->data_address == buffer.data_address && header->size == buffer.size) return true;
  // The watch covers the old range, where a write no longer concerns this buffer.
  if (buffer.watched) {
    PageWatches().Remove(&buffer);
    buffer.watched = false;
  }
  buffer.data_address = header->data_address;
  // Only a new size costs the host buffer: data that moved but kept its size is uploaded into the
  // same resource. The deferred release leaves the reference empty, which makes UploadBuffer
  // create a buffer of the new length.
  if (header->size != buffer.size) {
    DeferResourceRelease(buffer.resource);
    buffer.size = header->size;
  }
  buffer.dirty = true;
  return true;
}

bool UploadBuffer(RenderContext& context, GuestBuffer& buffer) {
  if (!RefreshBuffer(buffer) || buffer.size == 0) return false;
  // Rounded up to whole 32-bit words for the swap, so a size of 10 gives 12. The sum is done in 64
  // bits so that a size near the 32-bit limit does not wrap to a small length.
  const std::uint64_t length = (std::uint64_t{buffer.size} + 3) & ~std::uint64_t{3};
  // Such a buffer would not fit even in an empty ring, so it is turned away before anything is
  // created, and reported once per buffer instead of from a shared budget.
  if (length > kUploadRingSize) {
    if (!buffer.too_large_reported) {
      buffer.too_large_reported = true;
      rex::corelog::Warning(
          "Native renderer: {} buffer {:08X} ({} bytes) is larger than the upload ring ({} "
          "bytes) - not drawn",
          KindName(buffer), buffer.address, buffer.size, kUploadRingSize);
    }
    return false;
  }
  const std::uint8_t* source = UploadSourceRange(buffer.data_address, length);
  if (!source) {
    if (TakeBudget(unreadable_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: {} buffer {:08X} data at {:08X} ({} bytes) is outside guest memory - "
          "not uploaded",
          KindName(buffer), buffer.address, buffer.data_address, length);
    }
    return false;
  }
  // A resource that is still here has the right length, since RefreshBuffer gives it up whenever
  // the size changes.
  if (!buffer.resource && !CreateHostBuffer(context, buffer, length)) return false;

  UploadRing& ring = CurrentUploadRing(context);
  const std::optional<std::uint64_t> offset = ring.Allocate(length, kBufferPlacementAlignment);
  // Nothing is undone here: the host buffer is kept and dirty is not touched, so a later call can
  // try again with the same resource.
  if (!offset) {
    if (TakeBudget(ring_full_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: upload ring full while uploading buffer {:08X} ({} bytes)",
          buffer.address, buffer.size);
    }
    return false;
  }
  WatchBufferData(buffer);
  // Cleared before the copy: an unlock while the data is read sets it again for the next draw.
  buffer.dirty = false;
  // The CPU fills the ring now, but the GPU reads it only when the list executes, so this part of
  // the ring must not be reused before then.
  CopyBufferData(ring.mapped + *offset, source, length, SwapOf(buffer));

  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  // After an earlier upload the buffer rests in its drawing state and has to go back to copy
  // destination; a new one is there already.
  RecordTransition(list, buffer, D3D12_RESOURCE_STATE_COPY_DEST);
  list->CopyBufferRegion(buffer.resource.Get(), 0, ring.resource.Get(), *offset, length);
  RecordTransition(list, buffer, DrawingState(buffer));

  FrameCounters& counters = CurrentFrameCounters();
  // Counts the rounded length, so a buffer of 10 bytes adds 12.
  counters.bytes_uploaded += length;
  if (buffer.kind == kIndexBuffer) {
    ++counters.index_buffer_uploads;
  } else {
    ++counters.vertex_buffer_uploads;
  }
  return true;
}

}  // namespace tw::native
