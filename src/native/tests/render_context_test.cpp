/*
 * Tests the renderer's D3D12 context from creation to release, on a device that runs over Vulkan.
 * InitContext is driven through its three outcomes: still waiting for a graphics system or its
 * provider, ready, and failed for good. Creation tests check what a ready context holds, or make a
 * chosen device call fail and look at the state and message that follow. The others cover the
 * scale setting, the GPU health line and the context's lifetime, which may run past that of its
 * graphics system and ends after its last frame. Log lines count as results, so the shared capture
 * is cleared before the steps whose messages are checked.
 */
#include "native_renderer/render_context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "context_test_support.h"
#include "device_fault.h"
#include "log_capture.h"
#include "native_renderer/renderer_settings.h"
#include "thread_state.h"
#include "vulkan_device.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::ContextTest;
using testing::DeviceFault;

// These texts have to match the renderer's log. kCreationFailed comes in addition to a line that
// names the failed step, and kReady carries the heap sizes and the upload ring size for two frame
// slots.
constexpr char kCreationFailed[] =
    "Native renderer: D3D12 context creation failed; draws are skipped";
constexpr char kReady[] =
    "Native renderer: D3D12 context ready (views 32768, samplers 256, upload ring 96 MB x 2)";
constexpr char kDriverUnreadable[] =
    "Native renderer health: could not read the GPU driver version";

// A plain TEST, because the case has to start with no graphics system. False from InitContext has
// two meanings: with failed unset, as here, it means not yet, and a later call can still succeed.
// That wait logs nothing, whether the system itself or just its provider is absent.
TEST(InitContextTest, WaitsForTheGraphicsSystemsProviderWithoutFailing) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  RenderContext context;
  EXPECT_FALSE(InitContext(context)) << "no graphics system";
  testing::CountingPresenter* presenter = nullptr;
  NativeGraphicsSystem system([&] { return testing::CountingProvider::Create(&presenter); });
  EXPECT_FALSE(InitContext(context)) << "no provider before the presentation is set up";
  EXPECT_FALSE(context.failed);
  EXPECT_TRUE(log.Find("Native renderer").empty());

  ASSERT_EQ(system.SetupPresentation(nullptr), 0u);
  log.Clear();
  EXPECT_TRUE(InitContext(context));
  EXPECT_TRUE(context.ready);
  EXPECT_TRUE(log.Contains(kReady));
  EXPECT_EQ(log.Find("Native renderer health: GPU vendor").size(), 1u);
  EXPECT_FALSE(log.Contains(kDriverUnreadable));
  log.Clear();
  EXPECT_TRUE(InitContext(context));
  EXPECT_TRUE(log.Lines().empty()) << "a ready context is not created again";

  EXPECT_TRUE(InitContext());
  EXPECT_TRUE(Context().ready) << "the process's context";
}

// The health line says what the Vulkan device under the Direct3D 12 device is, through DXGI's
// adapter of the device's LUID; a LUID of no adapter gives the warning instead.
TEST_F(ContextTest, TheGpuDriverLineNamesTheVulkanDeviceOfTheAdapter) {
  const rex::test::VulkanDeviceFacts vulkan = rex::test::VulkanFactsOf(device());
  const VkPhysicalDeviceProperties& properties = vulkan.properties;
  // Vulkan's usual version packing has the major number from bit 22, the minor in the ten bits
  // from 12 and the patch in the low twelve, so 0x06401003 reads as 25.1.3. The fourth part of the
  // printed version is a fixed 0. Shifting the memory size by 20 gives whole MB: 8589934592 bytes
  // become 8192.
  const std::uint32_t version = properties.driverVersion;
  const std::string expected = fmt::format(
      "Native renderer health: GPU vendor {:04X} device {:04X}, driver {}.{}.{}.0, VRAM {} MB; "
      "limits: 2D textures 16384, 3D textures 2048 per side",
      properties.vendorID, properties.deviceID, version >> 22, (version >> 12) & 0x3FF,
      version & 0xFFF, vulkan.device_local_bytes >> 20);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  LogGpuDriver(rex::ui::d3d12::GetAdapterLuid(device()));
  const std::vector<rex::test::LoggedLine> lines = log.Find("Native renderer health");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, expected);
  EXPECT_EQ(lines[0].level, spdlog::level::info);

  log.Clear();
  // A made-up LUID that should match no adapter, so the lookup fails and a single warning replaces
  // the line of facts.
  LUID nobody = {};
  nobody.LowPart = 0xDEADBEEF;
  nobody.HighPart = 0x7EEE;
  LogGpuDriver(nobody);
  const std::vector<rex::test::LoggedLine> failed = log.Find("Native renderer health");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].text, kDriverUnreadable);
  EXPECT_EQ(failed[0].level, spdlog::level::warn);
}

TEST_F(ContextTest, ACreatedContextHoldsItsObjectsAndTheDefaultViewsComeFirst) {
  LogCapture::Get().Clear();
  RenderContext context;
  ASSERT_TRUE(InitContext(context));
  for (const FrameSlot& slot : context.slots) {
    EXPECT_TRUE(slot.allocator);
    ASSERT_TRUE(slot.upload_ring.resource);
    EXPECT_NE(slot.upload_ring.mapped, nullptr);
    EXPECT_EQ(rex::ui::d3d12::GetResourceDesc(slot.upload_ring.resource.Get()).Width,
              kUploadRingSize);
    // Value 0 marks a slot that has no submitted frame. The fence also starts at 0 and the first
    // submission signals 1, so nothing is pending on a new slot.
    EXPECT_EQ(slot.fence_value, 0u);
  }
  EXPECT_EQ(context.fence->GetCompletedValue(), 0u);
  EXPECT_EQ(context.next_fence_value.load(), 1u);
  // Reset fails on a command list that is still open, and D3D12 creates lists open, so success
  // here shows that creation closed it. The test then closes it again.
  EXPECT_TRUE(SUCCEEDED(context.frame_list->Reset(context.slots[1].allocator.Get(), nullptr)))
      << "the frame list starts closed";
  EXPECT_TRUE(SUCCEEDED(context.frame_list->Close()));

  // None of these four heaps is visible to shaders. The shader-visible descriptors live in the two
  // window heaps checked further down.
  const struct {
    DescriptorHeap& heap;
    std::uint32_t capacity;
    bool shader_visible;
    D3D12_DESCRIPTOR_HEAP_TYPE type;
  } heaps[] = {
      {context.view_heap, 32768, false, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV},
      {context.sampler_heap, 256, false, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER},
      {context.rtv_heap, 512, false, D3D12_DESCRIPTOR_HEAP_TYPE_RTV},
      {context.dsv_heap, 128, false, D3D12_DESCRIPTOR_HEAP_TYPE_DSV},
  };
  for (const auto& expected : heaps) {
    ASSERT_TRUE(expected.heap.heap);
    const D3D12_DESCRIPTOR_HEAP_DESC desc = rex::ui::d3d12::GetHeapDesc(expected.heap.heap.Get());
    EXPECT_EQ(desc.Type, expected.type);
    EXPECT_EQ(desc.NumDescriptors, expected.capacity);
    EXPECT_EQ(expected.heap.capacity, expected.capacity);
    EXPECT_EQ(expected.heap.shader_visible, expected.shader_visible);
    // The size of a descriptor depends on the device and the heap type, so the stored increment
    // has to be the device's own number for that type.
    EXPECT_EQ(expected.heap.increment, device()->GetDescriptorHandleIncrementSize(expected.type));
  }

  // The default views are the first allocations from view_heap, which is what gives them fixed
  // indices. An allocation made before them would shift all four.
  EXPECT_EQ(context.white_view, 0u);
  EXPECT_EQ(context.null_2d_view, 1u);
  EXPECT_EQ(context.null_3d_view, 2u);
  EXPECT_EQ(context.null_cube_view, 3u);
  EXPECT_EQ(context.view_heap.Allocate(), 4u) << "the next view after the default ones";
  EXPECT_EQ(context.default_sampler, 0u);

  // Lavapipe binds 128 sampled images and 32 samplers per stage, which vkd3d's two bindings of
  // each of the four view ranges and the two sampler ranges make windows of 16 (measured with
  // native_binding_probe: 17 crashes). The windows' shader-visible heaps: a region per frame
  // slot, each with a window's width after it.
  EXPECT_FALSE(context.windows.layout.whole_heap);
  EXPECT_EQ(context.windows.layout.views, 16u);
  EXPECT_EQ(context.windows.layout.samplers, 16u);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer health: draw descriptor tables: windows of 16 views and 16 samplers (the "
      "Vulkan device binds 128 sampled images and 32 samplers per stage)"));
  // The view heap has two slots of kViewRegionSize plus 16 descriptors, so a window of 16 that
  // starts on the last descriptor of a region stays clear of the other slot. For samplers, 2048 is
  // the most D3D12 allows in a shader-visible heap, and both slots have to share it.
  const struct {
    const WindowHeap& heap;
    D3D12_DESCRIPTOR_HEAP_TYPE type;
    std::uint32_t descriptors;
  } windows[] = {
      {context.windows.views, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2 * (kViewRegionSize + 16)},
      {context.windows.samplers, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2048},
  };
  for (const auto& expected : windows) {
    ASSERT_TRUE(expected.heap.heap);
    const D3D12_DESCRIPTOR_HEAP_DESC desc = rex::ui::d3d12::GetHeapDesc(expected.heap.heap.Get());
    EXPECT_EQ(desc.Type, expected.type);
    EXPECT_EQ(desc.NumDescriptors, expected.descriptors);
    EXPECT_EQ(desc.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
    // One fill count per frame slot, both zero before the first draw.
    EXPECT_EQ(expected.heap.used, (std::vector<std::uint32_t>{0, 0}));
  }
  ASSERT_TRUE(context.white_texture);
  const D3D12_RESOURCE_DESC white = rex::ui::d3d12::GetResourceDesc(context.white_texture.Get());
  EXPECT_EQ(white.Width, 1u);
  EXPECT_EQ(white.Height, 1u);
  EXPECT_EQ(white.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(rex::ui::d3d12::GetResourceDesc(context.null_3d_texture.Get()).Dimension,
            D3D12_RESOURCE_DIMENSION_TEXTURE3D);
  EXPECT_EQ(rex::ui::d3d12::GetResourceDesc(context.null_cube_texture.Get()).DepthOrArraySize, 6u);

  EXPECT_TRUE(context.root_signature);
  EXPECT_TRUE(context.blit_root_signature);
  EXPECT_TRUE(context.blit_vertex_shader && context.blit_pixel_shader);
  EXPECT_NE(context.timestamps, nullptr);
  EXPECT_GT(context.timestamp_frequency, 0u);
}

// A fault on the n-th call of a device method, made once the device is known.
using FaultMaker = std::function<std::unique_ptr<DeviceFault>(ID3D12Device*)>;
// Keeps the method and the call number until a device is passed in, so a table of cases can be
// written down before any fault is active. Calls are counted from 1, and the tests end a fault by
// destroying the returned object.
template <typename Method>
FaultMaker FailCall(Method method, int call) {
  return [method, call](ID3D12Device* device) {
    return std::make_unique<DeviceFault>(device, method, call);
  };
}

TEST_F(ContextTest, AFailureAtEachCreationStepFailsTheContextForGood) {
  // The numbers follow the order of creation, counted per device method across InitContext.
  // CreateCommittedResource makes the upload rings as calls 1 and 2 and then serves the default
  // views, where 3 and 5 are tried. CreateDescriptorHeap makes the four plain heaps as 1 to 4 and
  // the window heaps as 5 and 6. A creation step that is added or moved shifts these numbers, and
  // the table has to follow.
  const struct {
    const char* logged;
    FaultMaker fault;
  } cases[] = {
      {"could not create the command allocator of frame slot 0",
       FailCall(&ID3D12Device::CreateCommandAllocator, 1)},
      {"could not create the upload ring of frame slot 0",
       FailCall(&ID3D12Device::CreateCommittedResource, 1)},
      {"could not create the command allocator of frame slot 1",
       FailCall(&ID3D12Device::CreateCommandAllocator, 2)},
      {"could not create the upload ring of frame slot 1",
       FailCall(&ID3D12Device::CreateCommittedResource, 2)},
      {"could not create the frame command list", FailCall(&ID3D12Device::CreateCommandList, 1)},
      {"could not create the fence", FailCall(&ID3D12Device::CreateFence, 1)},
      {"could not create the shader view descriptor heap (32768)",
       FailCall(&ID3D12Device::CreateDescriptorHeap, 1)},
      {"could not create the sampler descriptor heap (256)",
       FailCall(&ID3D12Device::CreateDescriptorHeap, 2)},
      {"could not create the render target view descriptor heap (512)",
       FailCall(&ID3D12Device::CreateDescriptorHeap, 3)},
      {"could not create the depth stencil view descriptor heap (128)",
       FailCall(&ID3D12Device::CreateDescriptorHeap, 4)},
      {"could not create the draw root signature", FailCall(&ID3D12Device::CreateRootSignature, 1)},
      {"could not create the blit shaders", FailCall(&ID3D12Device::CreateRootSignature, 2)},
      {"could not create the default views", FailCall(&ID3D12Device::CreateCommittedResource, 3)},
      {"could not create the default views", FailCall(&ID3D12Device::CreateCommittedResource, 5)},
      {"could not create the descriptor windows", FailCall(&ID3D12Device::CreateDescriptorHeap, 5)},
      {"could not create the descriptor windows", FailCall(&ID3D12Device::CreateDescriptorHeap, 6)},
  };
  LogCapture& log = LogCapture::Get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    log.Clear();
    RenderContext context;
    {
      // The fault lasts for the first attempt alone. The device works again by the second
      // InitContext, so the false there comes from the remembered failure and not from another
      // failing call.
      auto fault = c.fault(device());
      EXPECT_FALSE(InitContext(context));
    }
    EXPECT_TRUE(context.failed);
    EXPECT_FALSE(context.ready);
    EXPECT_TRUE(log.Contains(std::string("Native renderer: ") + c.logged));
    EXPECT_EQ(log.Find(kCreationFailed).size(), 1u);
    EXPECT_FALSE(log.Contains(kReady));
    log.Clear();
    EXPECT_FALSE(InitContext(context)) << "never tried again";
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(ContextTest, WithoutTimestampObjectsTheContextIsReadyWithoutGpuTimes) {
  // CreateCommittedResource call 6 comes after the five calls for the rings and default views. GPU
  // timing is optional: whether the query heap or this resource fails, neither is kept, timestamps
  // stays null and the context is still ready.
  for (FaultMaker fault_maker : {FailCall(&ID3D12Device::CreateQueryHeap, 1),
                                 FailCall(&ID3D12Device::CreateCommittedResource, 6)}) {
    LogCapture::Get().Clear();
    RenderContext context;
    {
      auto fault = fault_maker(device());
      EXPECT_TRUE(InitContext(context));
    }
    EXPECT_TRUE(context.ready);
    EXPECT_EQ(context.timestamps, nullptr);
    EXPECT_FALSE(context.timestamp_heap);
    EXPECT_FALSE(context.timestamp_readback);
    EXPECT_FALSE(LogCapture::Get().Contains("could not create")) << "no message for GPU timing";
    EXPECT_FALSE(LogCapture::Get().Contains(kCreationFailed));
  }
}

TEST_F(ContextTest, TheScaleIsTheSettingClampedAndOnlyAScaleAboveOneIsLogged) {
  // The scale is kept between 1 and 4, so 0 becomes 1 and 7 becomes 4. A null logged means that no
  // scale line may appear.
  const struct {
    std::int32_t setting;
    std::uint32_t scale;
    const char* logged;
  } cases[] = {
      {0, 1, nullptr},
      {1, 1, nullptr},
      {2, 2, "Native renderer: internal resolution scale 2x (tw_native_scale)"},
      {7, 4, "Native renderer: internal resolution scale 4x (tw_native_scale)"},
  };
  // The setting is shared by the process, so its value is kept here and stored back after the
  // loop.
  const std::int32_t saved = ScaleSetting().load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ScaleSetting().store(c.setting);
    LogCapture::Get().Clear();
    RenderContext context;
    ASSERT_TRUE(InitContext(context));
    EXPECT_EQ(context.scale, c.scale);
    const auto lines = LogCapture::Get().Find("internal resolution scale");
    // An ASSERT, because lines[0] is read next and must exist.
    ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(lines[0].text, c.logged);
    }
  }
  ScaleSetting().store(saved);
}

TEST_F(ContextTest, TheContextOutlivesTheGraphicsSystemItWasMadeFrom) {
  auto context = std::make_unique<RenderContext>();
  ASSERT_TRUE(InitContext(*context));
  // From here on the context has to live on its own references: GPU work still runs through it,
  // and its release at the end happens with the graphics system already gone.
  system_.reset();
  EXPECT_EQ(ActiveGraphicsSystem(), nullptr);
  testing::RunOnGpu(*context, [](ID3D12GraphicsCommandList*) {});
  EXPECT_EQ(context->fence->GetCompletedValue(), 1u);
  context.reset();
}

TEST_F(ContextTest, ReleasingTheContextWaitsForItsLastFrame) {
  auto context = std::make_unique<RenderContext>();
  ASSERT_TRUE(InitContext(*context));
  // The last frame recorded in slot 1 signals 5, which only the CPU signal below reaches.
  context->slots[0].fence_value = 4;
  // The higher value sits in slot 1, so a release that waited for slot 0 alone would return at 4
  // and fail the test.
  context->slots[1].fence_value = 5;
  // The other thread destroys the context, so the test keeps its own reference to the fence and
  // signals through that.
  ComPtr<ID3D12Fence> fence = context->fence;
  std::atomic<bool> released{false};
  std::atomic<pid_t> releaser_tid{0};
  std::thread releaser([&] {
    // Stored before the release begins, so that the test can watch this thread while it is blocked
    // inside reset.
    releaser_tid = gettid();
    context.reset();
    released.store(true);
  });
  fence->Signal(4);
  // The release sleeps between its looks at the fence: once it has looked again after value 4, or
  // has returned, which it may not on value 4.
  EXPECT_TRUE(rex::test::WaitUntilLookedAgainOr(releaser_tid, [&] { return released.load(); }))
      << "the release neither returned nor looked at the fence again within 30 s";
  EXPECT_FALSE(released.load());
  // Value 5 satisfies both slots, so the release can finish and join returns.
  fence->Signal(5);
  releaser.join();
  EXPECT_TRUE(released.load());
}

}  // namespace
}  // namespace tw::native
