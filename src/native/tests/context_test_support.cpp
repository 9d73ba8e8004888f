/*
 * Builds the Direct3D 12 objects that the context tests need, and moves texels to and from the GPU
 * with short recordings that are waited for one at a time. Uploads go through the upload ring of
 * slot 0 and readbacks through a temporary buffer; both use RunOnGpu, which shares that slot's
 * allocator and the context's frame list. Since it returns only after the fence is reached,
 * temporary resources can be dropped and results mapped right after it. Helpers that return a
 * value report failures as non-fatal expectations and hand back an empty or partial result,
 * because gtest's ASSERT macros need a void function.
 */
#include "context_test_support.h"

#include <cstring>

#include "native_renderer/texture_copy.h"

namespace tw::native::testing {
namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;
using rex::ui::d3d12::Transition;

constexpr DXGI_FORMAT kFloatFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
// Four 32-bit floats; it has to change together with kFloatFormat.
constexpr std::uint32_t kTexelBytes = 16;

// Rounds a row up to the 256-byte pitch that Direct3D 12 demands for texture data in buffers. 16
// RGBA32F texels are 256 bytes and stay so; 17 are 272 and become 512. The mask works because the
// alignment is a power of two.
std::uint32_t RowPitch(std::uint32_t width, std::uint32_t texel_bytes = kTexelBytes) {
  return (width * texel_bytes + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) &
         ~(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1);
}

D3D12_RESOURCE_DESC FloatTextureDesc(std::uint32_t width, std::uint32_t height,
                                     D3D12_RESOURCE_FLAGS flags) {
  return rex::ui::d3d12::TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1,
                                     kFloatFormat, flags);
}

}  // namespace

// The state has to suit the heap: Direct3D 12 wants readback buffers in the copy-destination state
// and upload buffers in generic read. On failure the pointer comes back null, so callers test it
// before use.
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
  // The factory captures this fixture and passes on the address of presenter_, so the fixture must
  // outlive the system; TearDown destroys the system first.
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
  // An allocator may be reset only when the GPU has finished the lists recorded from it, which the
  // wait at the end of the previous call ensures. The list is reset after it and starts with no
  // state, so `record` has to bind all that it needs.
  ASSERT_TRUE(SUCCEEDED(allocator->Reset()));
  ASSERT_TRUE(SUCCEEDED(list->Reset(allocator, nullptr)));
  record(list);
  ASSERT_TRUE(SUCCEEDED(list->Close()));
  ID3D12CommandList* lists[] = {list};
  context.queue->ExecuteCommandLists(1, lists);
  // The value before the increment is the one signalled: with 7 as the next value, this run
  // signals 7 and leaves 8. Tests that read next_fence_value beforehand therefore know which value
  // ends their frame.
  const std::uint64_t value = context.next_fence_value.fetch_add(1);
  ASSERT_TRUE(SUCCEEDED(context.queue->Signal(context.fence.Get(), value)));
  ASSERT_EQ(rex::ui::d3d12::WaitForFenceValue(context.fence.Get(), value),
            rex::ui::d3d12::FenceWait::kReached)
      << "waited for the GPU to run the recorded work";
  // Uploads are placed in the ring before the call that copies them, so the space may be reused
  // only now that the GPU has read it. A failed wait returns above and leaves the offset alone.
  context.slots[0].upload_ring.offset = 0;
}

ComPtr<ID3D12Resource> CreateFloatTexture(RenderContext& context, std::uint32_t width,
                                          std::uint32_t height, const std::vector<float>& texels) {
  // One operand is widened first so that the product is not computed in 32 bits.
  EXPECT_EQ(texels.size(), std::size_t{width} * height * 4);
  return CreateTexture(context, kFloatFormat, kTexelBytes, width, height, texels.data());
}

ComPtr<ID3D12Resource> CreateTexture(RenderContext& context, DXGI_FORMAT format,
                                     std::uint32_t texel_bytes, std::uint32_t width,
                                     std::uint32_t height, const void* texels) {
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::TextureDesc(
      D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1, format, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> texture;
  EXPECT_TRUE(SUCCEEDED(context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_ID3D12Resource, &texture)));
  if (!texture) return texture;
  UploadRing& ring = context.slots[0].upload_ring;
  const std::uint32_t pitch = RowPitch(width, texel_bytes);
  // Reserves whole padded rows, at the 512-byte alignment that a texture's data must have inside a
  // buffer. When the ring has no room there is no offset, and the test fails with a null texture.
  const auto offset =
      ring.Allocate(std::uint64_t{pitch} * height, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  EXPECT_TRUE(offset.has_value());
  if (!offset) return nullptr;
  // The source rows are packed while the ring's rows start a pitch apart, so they are copied one
  // by one. With 3 texels of 4 bytes, rows are read from 0, 12, 24 and written to 0, 256, 512.
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(ring.mapped + *offset + std::uint64_t{row} * pitch,
                static_cast<const std::uint8_t*>(texels) + std::size_t{row} * width * texel_bytes,
                width * texel_bytes);
  }
  RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    RecordTextureCopy(list, ring.resource.Get(), texture.Get(), 0,
                      {*offset, {format, width, height, 1, pitch}});
    // The texture was created as a copy destination and must leave that state before a pixel
    // shader may sample it. Later barriers have to name the pixel-shader-resource state as the one
    // before.
    const D3D12_RESOURCE_BARRIER barrier = Transition(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &barrier);
  });
  return texture;
}

void CreateView(RenderContext& context, ID3D12Resource* texture, std::uint32_t index) {
  WriteShaderView(context.device.Get(), context.view_heap, texture, nullptr, index);
}

FloatTarget CreateFloatTarget(RenderContext& context, std::uint32_t width, std::uint32_t height) {
  FloatTarget target;
  target.width = width;
  target.height = height;
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc =
      FloatTextureDesc(width, height, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  EXPECT_TRUE(SUCCEEDED(context.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
      IID_ID3D12Resource, &target.texture)));
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heap_desc.NumDescriptors = 1;
  EXPECT_TRUE(SUCCEEDED(context.device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                                             &target.view_heap)));
  // Without both objects there is nothing to make a view of; the caller gets the size with a zero
  // view handle.
  if (!target.texture || !target.view_heap) return target;
  // The handle is a plain address into the heap and holds no reference, so view_heap has to live
  // as long as the view is used.
  target.view = rex::ui::d3d12::GetCpuHandleForHeapStart(target.view_heap.Get());
  context.device->CreateRenderTargetView(target.texture.Get(), nullptr, target.view);
  return target;
}

std::vector<std::uint8_t> ReadSubresource(RenderContext& context, ID3D12Resource* texture,
                                          D3D12_RESOURCE_STATES state, std::uint32_t subresource) {
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::GetResourceDesc(texture);
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
  UINT rows = 0;
  UINT64 row_bytes = 0;
  UINT64 total = 0;
  // The device gives the layout of the copy: `rows` counts rows of blocks for compressed formats,
  // and row_bytes is a row without its padding. An RGBA32F texture of 3 by 2 texels has 2 rows of
  // 48 bytes at a pitch of 256.
  context.device->GetCopyableFootprints(&desc, subresource, 1, 0, &footprint, &rows, &row_bytes,
                                        &total);
  ComPtr<ID3D12Resource> readback =
      CreateBuffer(context, D3D12_HEAP_TYPE_READBACK, total, D3D12_RESOURCE_STATE_COPY_DEST);
  if (!readback) return {};
  RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    // `state` must be the state the texture is really in, and not copy source, since a transition
    // needs two different states.
    D3D12_RESOURCE_BARRIER barrier = Transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = texture;
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    source.SubresourceIndex = subresource;
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = readback.Get();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint = footprint;
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    // Put back so that the caller can go on using the texture, or read it again with the same
    // state.
    barrier = Transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    list->ResourceBarrier(1, &barrier);
  });
  void* mapped = nullptr;
  EXPECT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapped)));
  std::vector<std::uint8_t> bytes;
  const auto* base = static_cast<const std::uint8_t*>(mapped);
  // Slices follow each other at `rows` times the pitch, so with 2 rows at 256 the second slice
  // starts at 512. Only row_bytes of each row are taken, which makes the result packed.
  for (UINT slice = 0; slice < footprint.Footprint.Depth; ++slice) {
    for (UINT row = 0; row < rows; ++row) {
      const std::uint8_t* line =
          base + (std::uint64_t{slice} * rows + row) * footprint.Footprint.RowPitch;
      bytes.insert(bytes.end(), line, line + row_bytes);
    }
  }
  readback->Unmap(0, nullptr);
  return bytes;
}

std::vector<float> ReadFloatTarget(RenderContext& context, const FloatTarget& target) {
  const std::vector<std::uint8_t> bytes =
      ReadSubresource(context, target.texture.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  // The bytes are packed, so texel (x, y) starts at float (y * width + x) * 4: in a target 4 wide,
  // (1, 2) starts at 36.
  std::vector<float> texels(bytes.size() / sizeof(float));
  std::memcpy(texels.data(), bytes.data(), texels.size() * sizeof(float));
  return texels;
}

D3D12_SAMPLER_DESC ClampedSampler(D3D12_FILTER filter) {
  D3D12_SAMPLER_DESC sampler = {};
  sampler.Filter = filter;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  // The zeroed description would leave the highest level at 0 and hold sampling to the top mip.
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  return sampler;
}

ComPtr<ID3D12PipelineState> CreateFullTargetPipeline(RenderContext& context,
                                                     ID3D12RootSignature* root_signature,
                                                     ID3DBlob* vertex_shader,
                                                     ID3DBlob* pixel_shader) {
  // The pipeline's target format is fixed here and has to match the bound target, as
  // CreateFloatTarget's does.
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = rex::ui::d3d12::TrianglePipelineDesc(
      root_signature, vertex_shader, pixel_shader, kFloatFormat);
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
  // The scissor test can't be switched off in Direct3D 12, and a reset list has empty rectangles,
  // so without this nothing would be drawn.
  const D3D12_RECT scissor = {0, 0, static_cast<LONG>(target.width),
                              static_cast<LONG>(target.height)};
  list->RSSetScissorRects(1, &scissor);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

}  // namespace tw::native::testing
