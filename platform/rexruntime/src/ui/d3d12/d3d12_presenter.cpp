/*
 * Has guest frames drawn into one GPU texture, copies each into a mapped readback buffer and hands
 * out the newest finished copy as RGBA8. RefreshGuestOutput goes round a ring of slots: it empties
 * a slot, records the copy, runs the refresher and notes the fence value that marks the copy done.
 * A watcher thread waits for that value and then requests a paint, for which NewestGuestOutput and
 * WriteGuestOutput supply the pixels. refresh_mutex_ admits one refresh at a time and each slot's
 * mutex guards it against readers. The first device loss is reported once and ends further
 * refreshes.
 */
#include "rex/ui/d3d12/d3d12_presenter.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../core_log.h"
#include "rex/runtime_flags.h"
#include "rex/thread_info.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace rex::ui::d3d12 {
namespace {

// Row pitch of texture copies into buffers.
constexpr std::uint32_t kCopyPitchAlignment = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
// The copy watcher looks at the fence this seldom: a paint this much after the copy is done is
// soon enough, and the watcher waits for a copy most of each frame.
constexpr std::chrono::microseconds kCopyWatchStep{1000};

}  // namespace

// Scales 0..1023 to 0..255, rounded to nearest: 512 gives 131071 / 1023 = 128. The two alpha bits
// become 0, 85, 170 or 255.
void R10G10B10A2ToRgba8(std::uint32_t texel, std::uint8_t* rgba) {
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t v = (texel >> (10 * c)) & 0x3FF;
    rgba[c] = static_cast<std::uint8_t>((v * 255 + 511) / 1023);
  }
  rgba[3] = static_cast<std::uint8_t>((texel >> 30) * 85);
}

// The vector loop and the texel conversion must give the same bytes, because a row may use both:
// of 10 texels, 8 go through the vectors and 2 through the loop at the end.
void R10G10B10A2RowToRgba8(const std::uint8_t* texels, std::uint8_t* rgba, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four texels at a time, in 32-bit lanes. A channel v becomes (v * 255 + 511) / 1023 as the
  // texel conversion has it: with x = v * 255 + 511 = (v << 8) - v + 511, which is below 2^18,
  // x / 1023 is (x + (x >> 10) + 1) >> 10 exactly.
  const __m128i channel_mask = _mm_set1_epi32(0x3FF);
  const __m128i half = _mm_set1_epi32(511);
  const __m128i one = _mm_set1_epi32(1);
  // The bound keeps a load of 16 bytes from running past the end of the row.
  for (; i + 4 <= count; i += 4) {
    const __m128i texel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 4 * i));
    // Alpha a of 0..3 is a * 85: its two bits repeated four times.
    const __m128i a = _mm_srli_epi32(texel, 30);
    // Alpha 2 goes from binary 10 to 1010 and then 10101010, which is 170 or 2 * 85.
    const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 2));
    __m128i out = _mm_slli_epi32(_mm_or_si128(a2, _mm_slli_epi32(a2, 4)), 24);
    for (int c = 0; c < 3; ++c) {
      const __m128i v = _mm_and_si128(_mm_srli_epi32(texel, 10 * c), channel_mask);
      // The multiplication by 255 is a shift and a subtraction because SSE2 has no low 32-bit
      // multiply for lanes.
      const __m128i x = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 8), v), half);
      const __m128i q =
          _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_srli_epi32(x, 10)), one), 10);
      // Channel c lands in byte c, so the lowest ten bits become the first byte in memory.
      out = _mm_or_si128(out, _mm_slli_epi32(q, 8 * c));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * i), out);
  }
#endif
  for (; i < count; ++i) {
    std::uint32_t texel;
    // memcpy allows a row that is not aligned to four bytes.
    std::memcpy(&texel, texels + 4 * i, 4);
    R10G10B10A2ToRgba8(texel, rgba + 4 * i);
  }
}

// The watcher thread may run before this constructor ends, so the members it uses have to be
// declared ahead of copy_watcher_.
D3D12Presenter::D3D12Presenter(D3D12Provider& provider,
                               GraphicsProvider::HostGpuLossCallback loss_callback)
    : provider_(provider),
      loss_callback_(std::move(loss_callback)),
      copy_watcher_([this] { RunCopyWatcher(); }) {}

D3D12Presenter::~D3D12Presenter() {
  // The watcher must be gone before the release, since it may still be waiting on a fence or
  // reporting a loss.
  StopCopyWatcher();
  ReleaseObjects();
}

bool D3D12Presenter::RefreshGuestOutput(std::uint32_t frontbuffer_width,
                                        std::uint32_t frontbuffer_height,
                                        std::uint32_t display_aspect_width,
                                        std::uint32_t display_aspect_height,
                                        RefreshFunction refresher) {
  if (!frontbuffer_width || !frontbuffer_height || !refresher) return false;
  std::lock_guard refresh_lock(refresh_mutex_);
  if (TestDeviceLost() || loss_reported_.load()) return false;
  if (!EnsureCommandObjects() || !EnsureOutput(frontbuffer_width, frontbuffer_height)) {
    return false;
  }
  // next_slot_ moves on only after a successful refresh, so a failed one uses the same slot again.
  ReadbackSlot& slot = slots_[next_slot_];
  // The copy is recorded before there is a picture. It takes effect when the list is executed,
  // either by the refresher after its drawing or by SubmitCopy below.
  if (!PrepareSlot(slot, frontbuffer_width, frontbuffer_height) ||
      !RecordCopy(slot, frontbuffer_width, frontbuffer_height)) {
    return false;
  }
  D3D12GuestOutputRefreshContext context(frontbuffer_width, frontbuffer_height, output_, slot.list);
  const bool refreshed = refresher(context);
  // A refresher that ran the copy named its fence, also when it failed afterwards, or the
  // failure of its signal; the slot then stands for the refresh's work, which uses the texture.
  if (context.readback_fence()) {
    // Noted even when the refresher failed, so that the next use of this slot waits for the work
    // already on the queue.
    SetDone(slot, context.readback_fence(), context.readback_value());
  } else if (FAILED(context.signal_failure())) {
    SetUnsignalled(slot, context.signal_failure());
    return false;
  } else if (refreshed && !SubmitCopy(slot)) {
    return false;
  }
  if (!refreshed) return false;
  {
    std::lock_guard slot_lock(slot.mutex);
    // Published last: a reader that finds this version also finds the fence that belongs to it.
    slot.frame = CountRefresh(frontbuffer_width, frontbuffer_height, display_aspect_width,
                              display_aspect_height);
  }
  next_slot_ = (next_slot_ + 1) % kReadbackSlots;
  WatchCopy(slot);
  return true;
}

bool D3D12Presenter::EnsureCommandObjects() {
  // The fence stands for the whole set. A failed creation releases everything, so the next refresh
  // starts from the beginning.
  if (fence_) return true;
  ID3D12Device* device = provider_.GetDevice();
  bool created = SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                               reinterpret_cast<void**>(&fence_)));
  // Command lists are created open, while RecordCopy starts with a Reset that needs them closed;
  // hence the Close after each creation.
  for (ReadbackSlot& slot : slots_) {
    created = created &&
              SUCCEEDED(device->CreateCommandAllocator(
                  D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                  reinterpret_cast<void**>(&slot.allocator))) &&
              SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, slot.allocator,
                                                  nullptr, IID_ID3D12GraphicsCommandList,
                                                  reinterpret_cast<void**>(&slot.list))) &&
              SUCCEEDED(slot.list->Close());
  }
  if (!created) {
    log::Error("D3D12 presenter: unable to create its command objects");
    ReleaseObjects();
  }
  return created;
}

bool D3D12Presenter::EnsureOutput(std::uint32_t width, std::uint32_t height) {
  if (output_ && output_width_ == width && output_height_ == height) return true;
  // Copies still to run read the old texture; the images they make keep their own size.
  for (const ReadbackSlot& slot : slots_) {
    if (!WaitUntilDone(slot)) return false;
  }
  ReleaseAndClear(output_);
  output_width_ = output_height_ = 0;
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1,
                  DXGI_FORMAT_R10G10B10A2_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  // The initial state is the one RecordCopy's first barrier expects. A refresher that moves the
  // texture to another state has to bring it back before the copy runs.
  const HRESULT result = provider_.GetDevice()->CreateCommittedResource(
      &heap, provider_.GetHeapFlagCreateNotZeroed(), &desc,
      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr, IID_ID3D12Resource,
      reinterpret_cast<void**>(&output_));
  if (FAILED(result)) {
    log::Error("D3D12 presenter: unable to create the {}x{} guest output (HRESULT {:08X})", width,
               height, static_cast<std::uint32_t>(result));
    ReportLossIfRemoved(result);
    return false;
  }
  output_width_ = width;
  output_height_ = height;
  return true;
}

bool D3D12Presenter::PrepareSlot(ReadbackSlot& slot, std::uint32_t width, std::uint32_t height) {
  {
    std::lock_guard slot_lock(slot.mutex);
    // Readers stop choosing this slot before its buffer is overwritten; version 0 means no frame.
    slot.frame = {};
  }
  // With a slot per frame in flight this copy finished long ago.
  if (!WaitUntilDone(slot)) return false;
  // Direct3D 12 wants buffer rows at multiples of 256 bytes: a width of 1270 needs 5080 and gets
  // 5120, while 1280 needs exactly 5120.
  const std::uint32_t pitch =
      (width * 4 + kCopyPitchAlignment - 1) / kCopyPitchAlignment * kCopyPitchAlignment;
  const std::uint64_t bytes = std::uint64_t{pitch} * height;
  std::lock_guard slot_lock(slot.mutex);
  slot.pitch = pitch;
  // A buffer that is large enough is kept, so smaller frames do not cause a new allocation. Only
  // the pitch changes.
  if (slot.buffer && slot.buffer_bytes >= bytes) return true;
  if (slot.buffer) slot.buffer->Unmap(0, nullptr);
  ReleaseAndClear(slot.buffer);
  slot.mapped = nullptr;
  slot.buffer_bytes = 0;
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_READBACK);
  const D3D12_RESOURCE_DESC desc = BufferDesc(bytes);
  // A resource in a readback heap has to start in the copy destination state, and it stays there.
  HRESULT result = provider_.GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_ID3D12Resource, reinterpret_cast<void**>(&slot.buffer));
  // The buffer stays mapped; it is read only once the fence says its copy is done.
  void* mapped = nullptr;
  if (SUCCEEDED(result)) result = slot.buffer->Map(0, nullptr, &mapped);
  if (FAILED(result)) {
    log::Error("D3D12 presenter: unable to create the {}x{} readback (HRESULT {:08X})", width,
               height, static_cast<std::uint32_t>(result));
    ReportLossIfRemoved(result);
    // Also reached when only the mapping failed. With the buffer gone and its size 0, the next
    // refresh tries again.
    ReleaseAndClear(slot.buffer);
    return false;
  }
  slot.mapped = static_cast<const std::uint8_t*>(mapped);
  slot.buffer_bytes = bytes;
  return true;
}

bool D3D12Presenter::RecordCopy(ReadbackSlot& slot, std::uint32_t width, std::uint32_t height) {
  ID3D12GraphicsCommandList* list = slot.list;
  // An allocator may be reset only when the GPU has finished with its commands, which the wait in
  // PrepareSlot ensures.
  if (FAILED(slot.allocator->Reset()) || FAILED(list->Reset(slot.allocator, nullptr))) {
    return false;
  }
  const D3D12_RESOURCE_BARRIER to_copy = Transition(
      output_, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &to_copy);
  D3D12_TEXTURE_COPY_LOCATION source = {};
  source.pResource = output_;
  source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  source.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION destination = {};
  destination.pResource = slot.buffer;
  destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  destination.PlacedFootprint.Footprint.Format = DXGI_FORMAT_R10G10B10A2_UNORM;
  destination.PlacedFootprint.Footprint.Width = width;
  destination.PlacedFootprint.Footprint.Height = height;
  destination.PlacedFootprint.Footprint.Depth = 1;
  // Must be the pitch stored in the slot, because WriteGuestOutput steps through the rows with it.
  // The offset stays 0 from the initialisation.
  destination.PlacedFootprint.Footprint.RowPitch = slot.pitch;
  list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
  // Puts the texture back into the state in which the next refresh expects it.
  const D3D12_RESOURCE_BARRIER back = Transition(output_, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                                 D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list->ResourceBarrier(1, &back);
  return SUCCEEDED(list->Close());
}

bool D3D12Presenter::SubmitCopy(ReadbackSlot& slot) {
  ID3D12CommandList* lists[] = {slot.list};
  ID3D12CommandQueue* queue = provider_.GetDirectQueue();
  queue->ExecuteCommandLists(1, lists);
  // Waits until the previous value is reached before signalling the next one. fence_value_
  // advances below only on success, so a failed signal leaves no value that a later wait would
  // expect in vain.
  HRESULT result = SignalAfterPrevious(queue, fence_, fence_value_, fence_value_ + 1);
  if (FAILED(result)) {
    // The release of the objects waits for a signal after it.
    SetUnsignalled(slot, result);
    return false;
  }
  ++fence_value_;
  SetDone(slot, fence_, fence_value_);
  // ExecuteCommandLists returns no result, so a device lost by now has to be asked for.
  result = provider_.GetDevice()->GetDeviceRemovedReason();
  if (FAILED(result)) {
    ReportLossIfRemoved(result);
    return false;
  }
  return true;
}

void D3D12Presenter::SetDone(ReadbackSlot& slot, ID3D12Fence* fence, std::uint64_t value) {
  // The new reference is taken before the old one is dropped; the two may be the same fence, which
  // must not reach zero in between. The slot owns one reference.
  fence->AddRef();
  std::lock_guard slot_lock(slot.mutex);
  if (slot.done_fence) slot.done_fence->Release();
  slot.done_fence = fence;
  slot.done_value = value;
}

void D3D12Presenter::SetUnsignalled(ReadbackSlot& slot, HRESULT failure) {
  {
    std::lock_guard slot_lock(slot.mutex);
    // The copy may have run, but no fence value will tell when. The slot counts as unfinished
    // until ReleaseObjects clears the mark.
    slot.unsignalled = true;
  }
  ReportLoss(failure);
}

// The caller holds the slot's mutex. A slot without a fence has no copy outstanding and counts as
// done.
bool D3D12Presenter::IsDone(const ReadbackSlot& slot) {
  return !slot.unsignalled &&
         (!slot.done_fence || slot.done_fence->GetCompletedValue() >= slot.done_value);
}

// The caller gets its own reference and must release it. That lets it wait without the slot's
// mutex, even if SetDone replaces the fence meanwhile.
ID3D12Fence* D3D12Presenter::TakeDoneFence(const ReadbackSlot& slot, std::uint64_t& value) {
  std::lock_guard slot_lock(slot.mutex);
  value = slot.done_value;
  if (slot.done_fence) slot.done_fence->AddRef();
  return slot.done_fence;
}

bool D3D12Presenter::WaitUntilDone(const ReadbackSlot& slot) const {
  {
    std::lock_guard slot_lock(slot.mutex);
    if (slot.unsignalled) return false;
  }
  std::uint64_t value;
  ID3D12Fence* fence = TakeDoneFence(slot, value);
  if (!fence) return true;
  const FenceWait result = WaitForFenceValue(fence, value);
  fence->Release();
  if (result == FenceWait::kReached) return true;
  // No stop flag is passed to this wait, so a value not reached means that the GPU counts as hung.
  ReportLoss(DXGI_ERROR_DEVICE_HUNG);
  return false;
}

void D3D12Presenter::WatchCopy(const ReadbackSlot& slot) {
  std::uint64_t value;
  ID3D12Fence* fence = TakeDoneFence(slot, value);
  {
    std::lock_guard lock(watch_mutex_);
    // A fence still waiting for the watcher is replaced: only the newest copy matters for the next
    // paint. One the watcher has already taken is waited for first.
    if (watch_fence_) watch_fence_->Release();
    watch_fence_ = fence;
    watch_value_ = value;
  }
  watch_wake_.notify_one();
}

void D3D12Presenter::RunCopyWatcher() {
  rex::thread::SetCurrentThreadName("D3D12 copy watcher");
  // The wait looks at the fence between sleeps: vkd3d's events have no timed wait, and a copy
  // that never completes must neither hold the watcher past the limit nor its end.
  std::unique_lock lock(watch_mutex_);
  while (true) {
    watch_wake_.wait(lock, [this] { return watch_fence_ || watch_stop_.load(); });
    if (watch_stop_.load()) break;
    // The reference moves to the watcher, and the null left behind makes the loop sleep until the
    // next WatchCopy.
    ID3D12Fence* fence = std::exchange(watch_fence_, nullptr);
    const std::uint64_t value = watch_value_;
    // Unlocked during the wait, or a refresh would block in WatchCopy until the copy before it is
    // done.
    lock.unlock();
    const FenceWait result = WaitForFenceValue(fence, value, &watch_stop_, kCopyWatchStep);
    fence->Release();
    if (result == FenceWait::kReached) {
      RequestWindowPaint();
    } else if (result != FenceWait::kStopped) {
      ReportLoss(DXGI_ERROR_DEVICE_HUNG);
    }
    lock.lock();
  }
  // A fence handed over just before the stop was not taken, so its reference is dropped here.
  ReleaseAndClear(watch_fence_);
}

void D3D12Presenter::StopCopyWatcher() {
  {
    std::lock_guard lock(watch_mutex_);
    // Set under the mutex: otherwise it could fall between the watcher's check and its sleep, and
    // the wake-up would be lost.
    watch_stop_.store(true);
  }
  watch_wake_.notify_one();
  copy_watcher_.join();
}

// With wait set, it waits for the latest frame before choosing. If that fails, or without wait, an
// older finished frame may be returned, and version 0 if there is none.
Presenter::GuestOutputFrame D3D12Presenter::NewestGuestOutput(bool wait) const {
  if (wait) {
    const ReadbackSlot* latest = nullptr;
    for (const ReadbackSlot& slot : slots_) {
      std::lock_guard slot_lock(slot.mutex);
      if (slot.frame.version && (!latest || slot.frame.version > latest->frame.version)) {
        latest = &slot;
      }
    }
    // Outside the loop because WaitUntilDone locks the slot's mutex itself.
    if (latest) WaitUntilDone(*latest);
  }
  GuestOutputFrame newest;
  for (const ReadbackSlot& slot : slots_) {
    std::lock_guard slot_lock(slot.mutex);
    if (slot.frame.version > newest.version && IsDone(slot)) newest = slot.frame;
  }
  return newest;
}

// rgba must have room for width * height * 4 bytes without padding. The result is false once the
// frame's slot has been emptied for a newer one.
bool D3D12Presenter::WriteGuestOutput(const GuestOutputFrame& frame, std::uint8_t* rgba) const {
  for (const ReadbackSlot& slot : slots_) {
    // Held through the conversion, so PrepareSlot cannot replace or unmap the buffer while its
    // rows are read.
    std::lock_guard slot_lock(slot.mutex);
    if (slot.frame.version != frame.version) continue;
    if (!IsDone(slot)) return false;
    const std::size_t row_bytes = std::size_t{frame.width} * 4;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      // The source advances by the padded pitch and the target by the bare row size: 5120 and 5080
      // bytes at a width of 1270.
      R10G10B10A2RowToRgba8(slot.mapped + std::size_t{slot.pitch} * y, rgba + row_bytes * y,
                            frame.width);
    }
    return true;
  }
  return false;
}

// Other failures, such as a lack of memory, do not count as a loss while the device reports no
// removal.
void D3D12Presenter::ReportLossIfRemoved(HRESULT result) const {
  const HRESULT reason = provider_.GetDevice()->GetDeviceRemovedReason();
  if (FAILED(reason) || result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET ||
      result == DXGI_ERROR_DEVICE_HUNG) {
    // The device's own reason is preferred, as it tells more than the failed call's result.
    ReportLoss(FAILED(reason) ? reason : result);
  }
}

void D3D12Presenter::ReportLoss(HRESULT reason) const {
  // The exchange lets one caller through, so the refresh and the watcher cannot both report the
  // loss.
  if (loss_reported_.exchange(true)) return;
  log::Error("D3D12 presenter: the device was lost (HRESULT {:08X})",
             static_cast<std::uint32_t>(reason));
  if (loss_callback_) loss_callback_(true, false);
}

// With the flag at 3, two refreshes go on as usual and the third reports a loss. Zero or less
// turns the switch off.
bool D3D12Presenter::TestDeviceLost() {
  const std::int32_t lost_at = FLAGS_d3d12_test_device_lost_at;
  if (lost_at <= 0) return false;
  // Stops at the maximum, because wrapping round to 0 would end the simulated loss.
  if (test_switch_refreshes_ < std::numeric_limits<std::uint32_t>::max()) ++test_switch_refreshes_;
  if (test_switch_refreshes_ < static_cast<std::uint32_t>(lost_at)) return false;
  ReportLossIfRemoved(DXGI_ERROR_DEVICE_REMOVED);
  return true;
}

void D3D12Presenter::ReleaseObjects() {
  // After a loss a copy may have run whose signal failed: one signal after everything on the
  // queue marks it done too.
  if (loss_reported_.load() && fence_ &&
      SUCCEEDED(SignalAfterPrevious(provider_.GetDirectQueue(), fence_, fence_value_,
                                    fence_value_ + 1)) &&
      WaitForFenceValue(fence_, ++fence_value_) == FenceWait::kReached) {
    for (ReadbackSlot& slot : slots_) {
      std::lock_guard slot_lock(slot.mutex);
      slot.unsignalled = false;
    }
  }
  bool idle = true;
  // The wait stands before idle so that the remaining slots are still waited for after one has
  // failed.
  for (const ReadbackSlot& slot : slots_) idle = WaitUntilDone(slot) && idle;
  // A copy the GPU may still run writes its buffer from the output texture with its commands:
  // none of it is released, nor the fence it may still signal.
  const auto let_go = [idle](auto*& object) {
    // Either way the pointer ends up null, so later code finds no object here.
    if (idle) {
      ReleaseAndClear(object);
    } else {
      KeepAndClear(object);
    }
  };
  if (!idle) {
    log::Error("D3D12 presenter: the GPU may still run a copy; its objects are not released");
  }
  for (ReadbackSlot& slot : slots_) {
    std::lock_guard slot_lock(slot.mutex);
    if (slot.buffer && idle) slot.buffer->Unmap(0, nullptr);
    let_go(slot.buffer);
    let_go(slot.list);
    let_go(slot.allocator);
    let_go(slot.done_fence);
    // Everything goes back to its initial state, because this also cleans up after a failed
    // EnsureCommandObjects, which a later refresh may repeat.
    slot.mapped = nullptr;
    slot.buffer_bytes = 0;
    slot.done_value = 0;
    slot.unsignalled = false;
    slot.frame = {};
  }
  let_go(output_);
  let_go(fence_);
  output_width_ = output_height_ = 0;
  // A new fence starts at 0, so the count has to start there too.
  fence_value_ = 0;
}

}  // namespace rex::ui::d3d12
