/*
 * Exercises the D3D12 helpers on a device from the provider: queries that return structures by
 * value, fence signals and waits with a limit, and the Windows-style calls that load a library and
 * look up its exports. Objects made on the device are raw COM pointers, so each test releases its
 * own. The fence test depends on its order: the waits that succeed or are stopped come first, then
 * the one that runs out, then the checks of what a hung GPU refuses. It also reads the shared log
 * capture, which it clears just before the part it checks.
 */
#include "rex/ui/d3d12/d3d12_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "d3d12_test_util.h"
#include "log_capture.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace rex::ui::d3d12 {
namespace {

// A COM method that returns a structure writes it through a hidden pointer argument in the Windows
// calling convention, and a caller that disagrees gets garbage or crashes. The descriptions are
// therefore filled with values other than zero (7 descriptors, 96 x 40 texels, 3 mips), so that a
// result that was never written cannot match.
TEST(D3D12ApiTest, StructReturningMethodsGoThroughTheHiddenPointer) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  ID3D12Device* device = provider->GetDevice();

  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  heap_desc.NumDescriptors = 7;
  // Only a shader-visible heap has a GPU handle to ask for.
  heap_desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  ID3D12DescriptorHeap* heap = nullptr;
  ASSERT_D3D_OK(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                             reinterpret_cast<void**>(&heap)));
  EXPECT_NE(GetCpuHandleForHeapStart(heap).ptr, 0u);
  EXPECT_NE(GetGpuHandleForHeapStart(heap).ptr, 0u);
  const D3D12_DESCRIPTOR_HEAP_DESC read_desc = GetHeapDesc(heap);
  EXPECT_EQ(read_desc.NumDescriptors, 7u);
  EXPECT_EQ(read_desc.Type, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  EXPECT_EQ(read_desc.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
  heap->Release();

  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = 96;
  desc.Height = 40;
  desc.DepthOrArraySize = 1;
  // An explicit count, since 0 would request the full chain (7 levels for a width of 96) and not
  // be read back as given.
  desc.MipLevels = 3;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  D3D12_HEAP_PROPERTIES heap_properties = {};
  heap_properties.Type = D3D12_HEAP_TYPE_DEFAULT;
  ID3D12Resource* texture = nullptr;
  ASSERT_D3D_OK(device->CreateCommittedResource(
      &heap_properties, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
      IID_ID3D12Resource, reinterpret_cast<void**>(&texture)));
  const D3D12_RESOURCE_DESC read = GetResourceDesc(texture);
  EXPECT_EQ(read.Width, 96u);
  EXPECT_EQ(read.Height, 40u);
  EXPECT_EQ(read.MipLevels, 3u);
  EXPECT_EQ(read.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  texture->Release();

  const D3D12_RESOURCE_ALLOCATION_INFO info = GetResourceAllocationInfo(device, 0, 1, &desc);
  // The top level alone takes 96 x 40 texels of 4 bytes, 15360 bytes; the smaller mips and the
  // alignment can only add to that.
  EXPECT_GE(info.SizeInBytes, 96u * 40 * 4);
  EXPECT_NE(info.Alignment, 0u);
  EXPECT_EQ(GetCustomHeapProperties(device, 0, D3D12_HEAP_TYPE_UPLOAD).Type,
            D3D12_HEAP_TYPE_CUSTOM);
}

// A wait for a fence value ends when the GPU reaches it, when the caller's stop flag is raised,
// or at the limit. The first wait that runs out says so, once; from then on the GPU counts as
// hung: no wait waits for it, and a signal that has to wait for the previous one is not made.
TEST(D3D12ApiTest, AFenceWaitEndsAtTheValueAtTheStopFlagOrAtTheLimit) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  ID3D12CommandQueue* queue = provider->GetDirectQueue();
  ID3D12Fence* fence = nullptr;
  ASSERT_D3D_OK(provider->GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                   reinterpret_cast<void**>(&fence)));
  // The previous value is 0, where the fence starts, so this signal has nothing to wait for.
  ASSERT_D3D_OK(SignalAfterPrevious(queue, fence, 0, 1));
  EXPECT_EQ(WaitForFenceValue(fence, 1), FenceWait::kReached);
  // Raised before the wait begins. Nothing signals value 2, so the flag is what ends this wait,
  // and being stopped does not mark the GPU as hung.
  const std::atomic<bool> stop{true};
  EXPECT_EQ(WaitForFenceValue(fence, 2, &stop), FenceWait::kStopped);

  rex::test::LogCapture& log = rex::test::LogCapture::Get();
  log.Clear();
  constexpr std::chrono::milliseconds kLimit{50};
  SetFenceWaitLimitForTesting(kLimit);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForFenceValue(fence, 2), FenceWait::kTimedOut);
  // Only the lower bound is checked, because a loaded machine may return from the wait much later.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kLimit);
  EXPECT_EQ(WaitForFenceValue(fence, 3), FenceWait::kGpuHung);
  // A value already reached still counts after the hang, so work that did finish can be told from
  // work that did not.
  EXPECT_EQ(WaitForFenceValue(fence, 1), FenceWait::kReached) << "a value reached before";
  // The previous value 2 was never reached, so the signal of 3 is refused and the fence stays at
  // 1.
  EXPECT_EQ(SignalAfterPrevious(queue, fence, 2, 3), DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(fence->GetCompletedValue(), 1u) << "nothing was signalled";
  const std::vector<rex::test::LoggedLine> lines = log.Lines();
  // Of the calls since the log was cleared, only the wait that ran out leaves a line. The
  // assertion stops the test before `lines[0]` is read from an empty list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "D3D12: the GPU has not reached fence value 2 (it is at 1) within 50 ms; it counts as "
            "hung");
  fence->Release();
}

TEST(D3D12ApiTest, D3d12DllIsVkd3dUtils) {
  HMODULE library = LoadLibraryW(L"d3d12.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(GetModuleHandleW(L"d3d12.dll"), nullptr) << "linked, so loaded";
  EXPECT_NE(GetProcAddress(library, "D3D12CreateDevice"), nullptr);
  EXPECT_NE(GetProcAddress(library, "D3D12GetDebugInterface"), nullptr);
  EXPECT_EQ(GetProcAddress(library, "D3D12NoSuchExport"), nullptr);
  // An unknown library gives null from both lookups, and a null handle passed on to GetProcAddress
  // gives null as well, so a caller can chain the two and check the last pointer.
  EXPECT_EQ(LoadLibraryW(L"d3d9.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "D3D12CreateDevice"), nullptr);
}

}  // namespace
}  // namespace rex::ui::d3d12
