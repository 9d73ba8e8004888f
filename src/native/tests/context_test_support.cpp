#include "context_test_support.h"

#include <cstring>

namespace tw::native::testing {
namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;
using rex::ui::d3d12::Transition;

constexpr DXGI_FORMAT kFloatFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr std::uint32_t kTexelBytes = 16;

std::uint32_t RowPitch(std::uint32_t width) {
  return (width * kTexelBytes + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) &
         ~(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1);
}

D3D12_RESOURCE_DESC TextureDesc(std::uint32_t width, std::uint32_t height,
                                D3D12_RESOURCE_FLAGS flags) {
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = kFloatFormat;
  desc.SampleDesc.Count = 1;
  desc.Flags = flags;
  return desc;
}

D3D12_TEXTURE_COPY_LOCATION Footprint(ID3D12Resource* buffer, std::uint64_t offset,
                                      std::uint32_t width, std::uint32_t height) {
  D3D12_TEXTURE_COPY_LOCATION location = {};
  location.pResource = buffer;
  location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  location.PlacedFootprint.Offset = offset;
  location.PlacedFootprint.Footprint = {kFloatFormat, width, height, 1, RowPitch(width)};
  return location;
}

D3D12_TEXTURE_COPY_LOCATION Subresource0(ID3D12Resource* texture) {
  D3D12_TEXTURE_COPY_LOCATION location = {};
  location.pResource = texture;
  location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  location.SubresourceIndex = 0;
  return location;
}

}  // namespace

ComPtr<ID3D12Resource> CreateBuffer(RenderContext& context, D3D12_HEAP_TYPE heap_type,
                                    std::uint64_t size, D3D12_RESOURCE_STATES state) {
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(heap_type);
  const D3D12_RESOURCE_DESC desc = BufferDesc(size);
  ComPtr<ID3D12Resource> buffer;
  EXPECT_TRUE(SUCCEEDED(context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource, &buffer)));
  return buffer;
}

void ContextTest::SetUp() {
  system_ = std::make_unique<NativeGraphicsSystem>(
      [this] { return CountingProvider::Create(&presenter_); });
  ASSERT_EQ(system_->SetupPresentation(nullptr), 0u);
}

void ContextTest::TearDown() { system_.reset(); }

ID3D12Device* ContextTest::device() const { return system_->provider()->GetDevice(); }

void RunOnGpu(RenderContext& context,
              const std::function<void(ID3D12GraphicsCommandList*)>& record) {
  ID3D12CommandAllocator* allocator = context.slots[0].allocator.Get();
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  ASSERT_TRUE(SUCCEEDED(allocator->Reset()));
  ASSERT_TRUE(SUCCEEDED(list->Reset(allocator, nullptr)));
  record(list);
  ASSERT_TRUE(SUCCEEDED(list->Close()));
  ID3D12CommandList* lists[] = {list};
  context.queue->ExecuteCommandLists(1, lists);
  const std::uint64_t value = context.next_fence_value.fetch_add(1);
  ASSERT_TRUE(SUCCEEDED(context.queue->Signal(context.fence.Get(), value)));
  ASSERT_TRUE(SUCCEEDED(context.fence->SetEventOnCompletion(value, context.fence_event)));
  ASSERT_EQ(WaitForSingleObject(context.fence_event, INFINITE), 0u);
  context.slots[0].upload_ring.offset = 0;
}

ComPtr<ID3D12Resource> CreateFloatTexture(RenderContext& context, std::uint32_t width,
                                          std::uint32_t height, const std::vector<float>& texels) {
  EXPECT_EQ(texels.size(), std::size_t{width} * height * 4);
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  const D3D12_RESOURCE_DESC desc = TextureDesc(width, height, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> texture;
  EXPECT_TRUE(SUCCEEDED(context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_ID3D12Resource, &texture)));
  if (!texture) return texture;
  UploadRing& ring = context.slots[0].upload_ring;
  const std::uint32_t pitch = RowPitch(width);
  const auto offset =
      ring.Allocate(std::uint64_t{pitch} * height, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  EXPECT_TRUE(offset.has_value());
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(ring.mapped + *offset + std::uint64_t{row} * pitch,
                texels.data() + std::size_t{row} * width * 4, width * kTexelBytes);
  }
  RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    const D3D12_TEXTURE_COPY_LOCATION source =
        Footprint(ring.resource.Get(), *offset, width, height);
    const D3D12_TEXTURE_COPY_LOCATION destination = Subresource0(texture.Get());
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    const D3D12_RESOURCE_BARRIER barrier = Transition(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &barrier);
  });
  return texture;
}

void CreateView(RenderContext& context, ID3D12Resource* texture, std::uint32_t index) {
  context.device->CreateShaderResourceView(texture, nullptr, context.view_heap.CpuHandle(index));
}

FloatTarget CreateFloatTarget(RenderContext& context, std::uint32_t width, std::uint32_t height) {
  FloatTarget target;
  target.width = width;
  target.height = height;
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(width, height, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  EXPECT_TRUE(SUCCEEDED(context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
      IID_ID3D12Resource, &target.texture)));
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heap_desc.NumDescriptors = 1;
  EXPECT_TRUE(SUCCEEDED(context.device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                                             &target.view_heap)));
  if (!target.texture || !target.view_heap) return target;
  target.view = rex::ui::d3d12::GetCpuHandleForHeapStart(target.view_heap.Get());
  context.device->CreateRenderTargetView(target.texture.Get(), nullptr, target.view);
  return target;
}

std::vector<float> ReadFloatTarget(RenderContext& context, const FloatTarget& target) {
  const std::uint32_t pitch = RowPitch(target.width);
  ComPtr<ID3D12Resource> readback =
      CreateBuffer(context, D3D12_HEAP_TYPE_READBACK, std::uint64_t{pitch} * target.height,
                   D3D12_RESOURCE_STATE_COPY_DEST);
  if (!readback) return {};
  RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    D3D12_RESOURCE_BARRIER barrier = Transition(
        target.texture.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &barrier);
    const D3D12_TEXTURE_COPY_LOCATION source = Subresource0(target.texture.Get());
    const D3D12_TEXTURE_COPY_LOCATION destination =
        Footprint(readback.Get(), 0, target.width, target.height);
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    barrier = Transition(target.texture.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                         D3D12_RESOURCE_STATE_RENDER_TARGET);
    list->ResourceBarrier(1, &barrier);
  });
  void* mapped = nullptr;
  EXPECT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapped)));
  std::vector<float> texels(std::size_t{target.width} * target.height * 4);
  for (std::uint32_t row = 0; row < target.height; ++row) {
    std::memcpy(texels.data() + std::size_t{row} * target.width * 4,
                static_cast<const std::uint8_t*>(mapped) + std::uint64_t{row} * pitch,
                target.width * kTexelBytes);
  }
  readback->Unmap(0, nullptr);
  return texels;
}

ComPtr<ID3D12PipelineState> CreateFullTargetPipeline(RenderContext& context,
                                                     ID3D12RootSignature* root_signature,
                                                     ID3DBlob* vertex_shader,
                                                     ID3DBlob* pixel_shader) {
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = root_signature;
  desc.VS = {vertex_shader->GetBufferPointer(), vertex_shader->GetBufferSize()};
  desc.PS = {pixel_shader->GetBufferPointer(), pixel_shader->GetBufferSize()};
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = 0xFFFFFFFF;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = kFloatFormat;
  desc.SampleDesc.Count = 1;
  ComPtr<ID3D12PipelineState> pipeline;
  EXPECT_TRUE(SUCCEEDED(
      context.device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, &pipeline)));
  return pipeline;
}

void BindTarget(ID3D12GraphicsCommandList* list, const FloatTarget& target) {
  list->OMSetRenderTargets(1, &target.view, FALSE, nullptr);
  const D3D12_VIEWPORT viewport = {
      0, 0, static_cast<float>(target.width), static_cast<float>(target.height), 0, 1};
  list->RSSetViewports(1, &viewport);
  const D3D12_RECT scissor = {0, 0, static_cast<LONG>(target.width),
                              static_cast<LONG>(target.height)};
  list->RSSetScissorRects(1, &scissor);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

}  // namespace tw::native::testing
