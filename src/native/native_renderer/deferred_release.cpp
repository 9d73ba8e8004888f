/*
 * Retiring and releasing are separate steps: the Defer functions push an entry keyed by the
 * context's next fence value, and ReleaseCompleted later takes out the entries that the completed
 * value has reached. The mutex guards only the list.
 */
#include "deferred_release.h"

#include <utility>

#include "render_context.h"
#include "renderer_counters.h"

namespace tw::native {

void DeferredReleaseQueue::Push(std::uint64_t fence_value, RetiredObject&& entry) {
  // The argument replaces whatever value the entry came with; DeferViewRelease passes a
  // placeholder 0.
  entry.fence_value = fence_value;
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::uint32_t DeferredReleaseQueue::ReleaseCompleted(std::uint64_t completed_value) {
  std::vector<RetiredObject> done;
  {
    std::lock_guard lock(mutex_);
    // Marks where the next kept entry goes. With fence values 5, 7, 5, 8 and completed value 6,
    // both 5s move to done while 7 and 8 close up at the front, still in order.
    auto waiting = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->fence_value <= completed_value) {
        done.push_back(std::move(*it));
      } else {
        if (waiting != it) *waiting = std::move(*it);
        ++waiting;
      }
    }
    entries_.erase(waiting, entries_.end());
  }
  // Released outside the lock: a release may take long, and other threads push meanwhile.
  std::uint32_t released = 0;
  for (RetiredObject& entry : done) {
    // Only now can Allocate hand the index out again. Entries that hold just a descriptor do not
    // add to the released count.
    if (entry.heap) entry.heap->Free(entry.index);
    if (entry.object) {
      entry.object.Reset();
      ++released;
    }
  }
  WindowCounters().freed.fetch_add(released);
  return released;
}

std::size_t DeferredReleaseQueue::Waiting() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

DeferredReleaseQueue& DeferredRelease() {
  static DeferredReleaseQueue* queue = new DeferredReleaseQueue;
  return *queue;
}

void DeferViewRelease(std::uint32_t index) {
  if (index == kNoDescriptor) return;
  RenderContext& context = Context();
  // Its owner is done with it: nothing copies it into a window any more.
  context.view_heap.MarkDead(index);
  DeferredRelease().Push(context.next_fence_value.load(),
                         RetiredObject{0, nullptr, &context.view_heap, index});
}

void DeferResourceRelease(ComPtr<ID3D12Resource>& resource) {
  if (!resource) return;
  RetiredObject entry;
  entry.object = std::move(resource);
  DeferredRelease().Push(Context().next_fence_value.load(), std::move(entry));
  WindowCounters().retired.fetch_add(1);
}

}  // namespace tw::native
