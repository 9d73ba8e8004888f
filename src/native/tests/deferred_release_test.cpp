/*
 * Tests that retired objects and descriptor indices are held until the fence reaches the frame
 * they were retired in. The first test feeds a queue of its own with counted fake objects and
 * made-up fence values, so each step can be checked exactly. The second goes through the context's
 * shared queue with a real buffer and view, and lets RunOnGpu move the fence. In both, the release
 * count covers objects only, while returned indices show in the heap.
 */
#include "native_renderer/deferred_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "context_test_support.h"
#include "native_renderer/renderer_counters.h"

namespace tw::native {
namespace {

using testing::ContextTest;

// A Direct3D object that only counts its references.
class CountedObject final : public ID3D12Object {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    // COM wants the out pointer null when an interface is refused, hence the line before.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Reaching zero deletes nothing, so the objects can live on the stack and their count can still
  // be read after the queue lets go.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }

  // Starts at zero, not at one as a COM object would, so the count shows just the references that
  // the queue holds.
  std::atomic<ULONG> references{0};
};

// An entry may carry an object, a descriptor index or both; a null object or a null heap with
// kNoDescriptor marks the absent part.
RetiredObject Retired(CountedObject* object, DescriptorHeap* heap, std::uint32_t index) {
  RetiredObject entry;
  entry.object = object;
  entry.heap = heap;
  entry.index = index;
  return entry;
}

TEST(DeferredReleaseTest, EntriesWaitUntilTheFenceReachesTheirFrameAndKeepTheirOrder) {
  // A heap whose eight indices are all handed out (no Direct3D heap needed for its indices).
  DescriptorHeap heap;
  heap.capacity = 8;
  heap.next = 8;
  CountedObject frame1, frame2, frame3;
  DeferredReleaseQueue queue;
  // The frames are pushed out of order (1, 2, 3, 2, 1), so the queue can't stop at the first entry
  // that still has to wait.
  queue.Push(1, Retired(&frame1, nullptr, kNoDescriptor));
  queue.Push(2, Retired(nullptr, &heap, 5));
  queue.Push(3, Retired(&frame3, &heap, 6));
  queue.Push(2, Retired(&frame2, nullptr, kNoDescriptor));
  queue.Push(1, Retired(nullptr, &heap, 4));
  EXPECT_EQ(frame1.references.load(), 1u) << "the queue holds the only reference";
  const std::uint32_t freed_before = WindowCounters().freed.load();

  // The fence value that the GPU has reached, frame by frame.
  const struct {
    std::uint64_t completed;
    // Counts objects, not entries: at value 1 the first object and index 4 both leave, so waiting
    // falls from 5 to 3 and the heap from 8 to 7, but one release is reported. The same value
    // again releases nothing. The last step uses the largest value, which a Direct3D 12 fence
    // reports once its device is removed, and it empties the queue.
    std::uint32_t released;
    std::vector<ULONG> references;  // frame 1, 2, 3
    std::size_t waiting;
    std::uint32_t heap_in_use;
  } steps[] = {
      {0, 0, {1, 1, 1}, 5, 8}, {1, 1, {0, 1, 1}, 3, 7},     {1, 0, {0, 1, 1}, 3, 7},
      {2, 1, {0, 0, 1}, 1, 6}, {~0ull, 1, {0, 0, 0}, 0, 5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.completed);
    EXPECT_EQ(queue.ReleaseCompleted(step.completed), step.released);
    EXPECT_EQ(std::vector<ULONG>({frame1.references, frame2.references, frame3.references}),
              step.references);
    EXPECT_EQ(queue.Waiting(), step.waiting);
    EXPECT_EQ(heap.InUse(), step.heap_in_use);
  }
  EXPECT_EQ(WindowCounters().freed.load() - freed_before, 3u);
  // Indices went back in the order they were retired, so the last one retired comes out first.
  EXPECT_EQ(heap.Allocate(), 6u);
  EXPECT_EQ(heap.Allocate(), 5u);
  EXPECT_EQ(heap.Allocate(), 4u);
}

TEST_F(ContextTest, RetiredResourcesAndViewsWaitForTheFrameOnTheRealFence) {
  ASSERT_TRUE(InitContext());
  RenderContext& context = Context();
  ComPtr<ID3D12Resource> resource =
      testing::CreateBuffer(context, D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_TRUE(resource);
  ID3D12Resource* watched = resource.Get();
  // A reference of the test's own keeps the buffer alive, so that the final Release can show
  // whether the queue's reference is gone.
  watched->AddRef();
  const std::uint32_t view = context.view_heap.Allocate();
  ASSERT_NE(view, kNoDescriptor);
  D3D12_SHADER_RESOURCE_VIEW_DESC null_view = {};
  null_view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  null_view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  null_view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  null_view.Texture2D.MipLevels = 1;
  // With no resource to take a format and dimension from, the description has to be complete.
  WriteShaderView(context.device.Get(), context.view_heap, nullptr, &null_view, view);

  const std::uint32_t retired_before = WindowCounters().retired.load();
  ComPtr<ID3D12Resource> empty;
  // An empty pointer and kNoDescriptor must be neither queued nor counted.
  DeferResourceRelease(empty);
  DeferViewRelease(kNoDescriptor);
  EXPECT_EQ(DeferredRelease().Waiting(), 0u);
  EXPECT_EQ(WindowCounters().retired.load(), retired_before);

  // Retired while this frame is recorded.
  const std::uint64_t frame = context.next_fence_value.load();
  DeferResourceRelease(resource);
  DeferViewRelease(view);
  EXPECT_FALSE(resource) << "the reference was taken";
  EXPECT_EQ(context.view_heap.Stamp(view), 0u) << "no window copies a view its owner gave up";
  // One more, though two things were retired: the view is not part of this count.
  EXPECT_EQ(WindowCounters().retired.load(), retired_before + 1);
  EXPECT_EQ(DeferredRelease().ReleaseCompleted(context.fence->GetCompletedValue()), 0u);
  EXPECT_NE(context.view_heap.Allocate(), view) << "the view is not back before its frame ends";

  // An empty recording is enough, since what matters is the fence signal that follows it.
  testing::RunOnGpu(context, [](ID3D12GraphicsCommandList*) {});
  ASSERT_EQ(context.fence->GetCompletedValue(), frame);
  EXPECT_EQ(DeferredRelease().ReleaseCompleted(context.fence->GetCompletedValue()), 1u);
  EXPECT_EQ(watched->Release(), 0u) << "the queue released its reference";
  // The index went back last, so it is the first to be handed out again.
  EXPECT_EQ(context.view_heap.Allocate(), view);
  EXPECT_EQ(DeferredRelease().Waiting(), 0u);
}

}  // namespace
}  // namespace tw::native
