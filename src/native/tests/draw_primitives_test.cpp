// A draw's geometry on the device: topologies, the index lists of fans and quads with their draw
// arguments, index buffers with strip cut and short ranges, the vertex streams a draw reads
// (a stale stream is not looked up) and user-pointer vertices, with the skips on the way.
#include "native_renderer/draw_primitives.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_test_fixture.h"
#include "log_capture.h"
#include "native_renderer/guest_records.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::DrawDeviceTest;

// Each guest type is checked against a Direct3D topology or against no value at all. Types 5 and
// 13 become triangle lists because Direct3D 12 has no fan or quad list to draw here, so their
// corners must come from an index list, as the tests below show. The undrawable numbers around
// them (0, 7, 8, 12, 14) guard the edges of the mapping.
TEST(DrawPrimitivesTest, GuestTypesAndTheirTopologies) {
  struct Case {
    std::uint32_t guest;
    bool drawable;
    D3D12_PRIMITIVE_TOPOLOGY topology;
    // Holds the number of the D3D12_PRIMITIVE_TOPOLOGY_TYPE value, the coarser class a pipeline
    // state is built with: 1 point, 2 line, 3 triangle. List and strip share a class, so types 4
    // and 6 both expect 3.
    std::uint32_t type;
    bool triangles;
  } cases[] = {
      {0, false, {}, 0, false},
      {1, true, D3D_PRIMITIVE_TOPOLOGY_POINTLIST, 1, false},
      {2, true, D3D_PRIMITIVE_TOPOLOGY_LINELIST, 2, false},
      {3, true, D3D_PRIMITIVE_TOPOLOGY_LINESTRIP, 2, false},
      {4, true, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, true},
      {5, true, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, true},
      {6, true, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 3, true},
      {7, false, {}, 0, false},
      {8, false, {}, 0, false},
      {12, false, {}, 0, false},
      {13, true, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, true},
      {14, false, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guest);
    const std::optional<Primitive> primitive = PrimitiveOf(c.guest);
    // Must be an ASSERT: if the mapping unexpectedly returned nothing for a drawable type, the
    // loop would skip its remaining checks without a failure.
    ASSERT_EQ(primitive.has_value(), c.drawable);
    if (!primitive) continue;
    EXPECT_EQ(primitive->topology, c.topology);
    EXPECT_EQ(primitive->topology_type, c.type);
    EXPECT_EQ(primitive->triangles, c.triangles);
  }
}

// Non-indexed draws: the generated indices and the arguments of the draw call.
TEST_F(DrawDeviceTest, NonIndexedFansQuadsAndQuadInstancing) {
  // A null skip means the draw must go through. The fan of 5 gives 5 - 2 = 3 triangles around
  // vertex 0, so 9 indices. The quad list of 6 holds one whole quad, split into two triangles, and
  // its last two vertices are dropped. In both, the start vertex becomes the base vertex, so the
  // indices count from 0. With quad instancing each quad is one instance: 12 / 4 = 3 instances
  // from instance 8 / 4 = 2, with base vertex 0.
  struct Case {
    const char* name;
    std::uint32_t primitive, count, start_vertex;
    bool quad_instanced;
    const char* skip;
    std::vector<std::uint32_t> indices;
    std::uint32_t instances, start_instance;
    std::int32_t base_vertex;
  } cases[] = {
      {"fan of 2", 5, 2, 0, false, "upload ring full (fan)", {}, 0, 0, 0},
      {"fan of 5", 5, 5, 7, false, nullptr, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 1, 0, 7},
      {"quad of 6", 13, 6, 3, false, nullptr, {0, 1, 2, 0, 2, 3}, 1, 0, 3},
      {"quad-instanced", 13, 12, 8, true, nullptr, {0, 1, 2, 0, 2, 3}, 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawRequest draw;
    draw.primitive = c.primitive;
    draw.count = c.count;
    draw.start_vertex = c.start_vertex;
    DrawArguments arguments;
    const DrawSkip skip = PrepareIndices(context_, draw, c.quad_instanced, arguments);
    // A fan of 2 vertices has no triangle, so it ends in a skip, whose first value carries the
    // vertex count.
    if (c.skip) {
      ASSERT_TRUE(skip);
      EXPECT_STREQ(skip.reason, c.skip);
      EXPECT_EQ(skip.a, c.count);
      continue;
    }
    ASSERT_FALSE(skip) << skip.reason;
    // The guest draw is not indexed, yet the host draw must be, since the corners come from the
    // generated list.
    ASSERT_TRUE(arguments.indexed);
    EXPECT_EQ(arguments.index_view.Format, DXGI_FORMAT_R32_UINT);
    ASSERT_EQ(arguments.count, c.indices.size());
    // Four bytes for each R32 index, so the view covers the generated list and nothing after it in
    // the ring.
    EXPECT_EQ(arguments.index_view.SizeInBytes, 4 * c.indices.size());
    EXPECT_EQ(RingWords(arguments.index_view.BufferLocation, arguments.count), c.indices);
    EXPECT_EQ(arguments.instances, c.instances);
    EXPECT_EQ(arguments.start_instance, c.start_instance);
    EXPECT_EQ(arguments.base_vertex, c.base_vertex);
    // The view already begins at the first generated index, so no further offset may be added.
    EXPECT_EQ(arguments.start_index, 0u);
  }
}

TEST_F(DrawDeviceTest, PlainDrawsAndTheIndexedQuadList) {
  DrawRequest list;
  list.primitive = 4;
  list.count = 9;
  list.start_vertex = 5;
  DrawArguments arguments;
  // A triangle list needs no generated indices: count and start vertex pass through unchanged and
  // the draw stays non-indexed.
  ASSERT_FALSE(PrepareIndices(context_, list, false, arguments));
  EXPECT_FALSE(arguments.indexed);
  EXPECT_EQ(arguments.count, 9u);
  EXPECT_EQ(arguments.start_vertex, 5u);

  DrawRequest quads;
  quads.primitive = 13;
  quads.indexed = true;
  quads.count = 6;
  // Quad indices are generated only for non-indexed draws; with guest indices the same type is
  // skipped.
  const DrawSkip skip = PrepareIndices(context_, quads, false, arguments);
  ASSERT_TRUE(skip);
  EXPECT_STREQ(skip.reason, "indexed quad list unsupported");
}

// Starts from a draw that meets every condition, then breaks one at a time and restores it before
// the next, so each false result has a single cause.
TEST(DrawPrimitivesTest, QuadInstancingNeedsTheShaderFlagAndABufferQuadList) {
  ShaderCacheEntry marked{1, 0, 0, 0, kShaderQuadInstanced};
  ShaderCacheEntry plain{1, 0, 0, 0, 0};
  GuestShader shader;
  shader.cache_entry = &marked;
  DrawRequest draw;
  draw.primitive = 13;
  draw.count = 8;
  EXPECT_TRUE(IsQuadInstanced(draw, shader));
  draw.indexed = true;
  EXPECT_FALSE(IsQuadInstanced(draw, shader));
  draw.indexed = false;
  draw.user_data = 0x1000;
  EXPECT_FALSE(IsQuadInstanced(draw, shader)) << "vertices from guest memory";
  draw.user_data = 0;
  draw.primitive = 4;
  EXPECT_FALSE(IsQuadInstanced(draw, shader));
  draw.primitive = 13;
  shader.cache_entry = &plain;
  EXPECT_FALSE(IsQuadInstanced(draw, shader));
  // A shader without a cache entry is a valid input and counts as not marked, so the pointer has
  // to be tested before its flags are read.
  shader.cache_entry = nullptr;
  EXPECT_FALSE(IsQuadInstanced(draw, shader));
}

// Indexed fans read the guest's indices from guest memory; every range is checked first.
TEST_F(DrawDeviceTest, IndexedFans) {
  // 16-bit big-endian indices 10, 11, ..., 17.
  std::vector<std::uint8_t> indices;
  // High byte first, as the guest stores them: eight indices in 16 bytes. Their values differ from
  // their positions, so a result that used positions instead of the stored indices would fail.
  for (std::uint8_t i = 10; i < 18; ++i) indices.insert(indices.end(), {0, i});
  StorePhysical(0x00A00000, indices);
  const std::uint32_t buffer = RegisterGuestBuffer(kIndexBuffer, 0x00A00000, 16);
  const std::uint32_t empty = RegisterGuestBuffer(kIndexBuffer, 0x00A01000, 0);
  // Inside its own size but past the end of physical memory.
  const std::uint32_t outside = RegisterGuestBuffer(kIndexBuffer, 0x1FFFFFF0, 0x100);
  // The skip values a and b are the buffer and, for a range error, the index count. One past the
  // end is 5 + 4 = 9 of 8 indices. The wrapping range is 0x80000000 + 0x80000004, which is 4 in 32
  // bits and would seem to fit, so the sum needs more bits. The outside case reads bytes 8 to 24
  // of its buffer, inside its 0x100 bytes, but 0x1FFFFFF0 + 24 crosses 0x20000000.
  struct Case {
    const char* name;
    std::uint32_t index_buffer, start_index, count;
    const char* skip;
    std::uint32_t a, b;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"fan from index 2", buffer, 2, 4, nullptr, 0, 0, {12, 13, 14, 12, 14, 15}},
      {"the whole buffer",
       buffer,
       0,
       8,
       nullptr,
       0,
       0,
       {10, 11, 12, 10, 12, 13, 10, 13, 14, 10, 14, 15, 10, 15, 16, 10, 16, 17}},
      {"one index past the end", buffer, 5, 4, "fan indices out of range", buffer, 4, {}},
      {"a range that wraps in 32 bits",
       buffer,
       0x80000000,
       0x80000004,
       "fan indices out of range",
       buffer,
       0x80000004,
       {}},
      {"not registered", 0x12345678, 0, 3, "index buffer not registered (fan)", 0x12345678, 0, {}},
      {"empty", empty, 0, 3, "index buffer empty (fan)", empty, 0, {}},
      {"outside physical memory", outside, 4, 8, "fan indices out of range", outside, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request names no index buffer; PrepareIndices takes it from the captured state, so this
    // has to come first.
    CaptureIndices(c.index_buffer);
    DrawRequest draw;
    draw.primitive = 5;
    draw.indexed = true;
    draw.start_index = c.start_index;
    draw.count = c.count;
    // A negative base vertex must reach the arguments as it is. It is not added to the copied
    // indices, which the expected lists show unchanged.
    draw.base_vertex = -3;
    DrawArguments arguments;
    const DrawSkip skip = PrepareIndices(context_, draw, false, arguments);
    if (c.skip) {
      ASSERT_TRUE(skip);
      EXPECT_STREQ(skip.reason, c.skip);
      EXPECT_EQ(skip.a, c.a);
      EXPECT_EQ(skip.b, c.b);
      continue;
    }
    ASSERT_FALSE(skip) << skip.reason;
    EXPECT_EQ(RingWords(arguments.index_view.BufferLocation, arguments.count), c.expected);
    EXPECT_EQ(arguments.base_vertex, -3);
  }
}

// Indexed draws of the other types use the uploaded index buffer itself.
TEST_F(DrawDeviceTest, IndexBuffersStripCutAndShortRanges) {
  // Both buffers lie over the same bytes: 24 bytes hold 12 indices of 16 bits, and 64 bytes hold
  // 16 of 32 bits.
  StorePhysical(0x00A00000, std::vector<std::uint8_t>(64, 1));
  const std::uint32_t sixteen = RegisterGuestBuffer(kIndexBuffer, 0x00A00000, 24);
  const std::uint32_t thirty_two = RegisterGuestBuffer(kIndexBuffer, 0x00A00000, 64, true);
  // The strip cut numbers are those of D3D12_INDEX_BUFFER_STRIP_CUT_VALUE: 0 disabled, 1 for
  // 0xFFFF, 2 for 0xFFFFFFFF. Only strips get one, matched to the index width; in a list the
  // highest index stays an ordinary index. The first strip ends exactly at the end, 2 + 10 = 12,
  // and must not warn.
  struct Case {
    const char* name;
    std::uint32_t index_buffer, primitive, start_index, count;
    DXGI_FORMAT format;
    std::uint32_t strip_cut, view_size;
    bool warned;
  } cases[] = {
      {"16-bit strip", sixteen, 6, 2, 10, DXGI_FORMAT_R16_UINT, 1, 24, false},
      {"32-bit strip", thirty_two, 6, 0, 16, DXGI_FORMAT_R32_UINT, 2, 64, false},
      {"16-bit list", sixteen, 4, 0, 12, DXGI_FORMAT_R16_UINT, 0, 24, false},
      {"list past the end is still drawn", thirty_two, 4, 10, 9, DXGI_FORMAT_R32_UINT, 0, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before the draw, so that a warning found below can only come from this case.
    LogCapture::Get().Clear();
    CaptureIndices(c.index_buffer);
    DrawRequest draw;
    draw.primitive = c.primitive;
    draw.indexed = true;
    draw.start_index = c.start_index;
    draw.count = c.count;
    draw.base_vertex = 4;
    DrawArguments arguments;
    ASSERT_FALSE(PrepareIndices(context_, draw, false, arguments));
    GuestBuffer* buffer = FindBuffer(c.index_buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(buffer->dirty) << "uploaded";
    EXPECT_EQ(arguments.index_view.BufferLocation, buffer->resource->GetGPUVirtualAddress());
    EXPECT_EQ(arguments.index_view.Format, c.format);
    // The view spans the whole buffer whatever range is drawn, which is why the start index stays
    // in the arguments. A range past the end is therefore still bounded by the view, unlike a fan,
    // whose indices the CPU reads.
    EXPECT_EQ(arguments.index_view.SizeInBytes, c.view_size);
    EXPECT_EQ(arguments.strip_cut, c.strip_cut);
    EXPECT_EQ(arguments.count, c.count);
    EXPECT_EQ(arguments.start_index, c.start_index);
    EXPECT_EQ(arguments.base_vertex, 4);
    // The second number is start plus count, 10 + 9 = 19, one past the last index read. The same
    // text is searched for in every case and must be absent from the first three.
    const std::string warning = fmt::format(
        "Native renderer: draw reads indices 10..19 of index buffer {:08X}, which holds 16 (64 "
        "bytes)",
        thirty_two);
    EXPECT_EQ(LogCapture::Get().Contains(warning), c.warned);
  }
  CaptureIndices(0x4000);
  DrawRequest draw;
  draw.primitive = 4;
  draw.indexed = true;
  draw.count = 3;
  DrawArguments arguments;
  DrawSkip skip = PrepareIndices(context_, draw, false, arguments);
  ASSERT_TRUE(skip);
  EXPECT_STREQ(skip.reason, "index buffer not registered");
  // A registered buffer of size zero passes the lookup but has nothing to upload, so it skips with
  // a different reason than an unknown address.
  CaptureIndices(RegisterGuestBuffer(kIndexBuffer, 0x00A00000, 0));
  skip = PrepareIndices(context_, draw, false, arguments);
  ASSERT_TRUE(skip);
  EXPECT_STREQ(skip.reason, "index buffer upload failed");
}

// Streams that neither the declaration nor the vertex shader's fetches read are not looked up:
// a stream 1 left bound with a released buffer does not skip the draw.
TEST_F(DrawDeviceTest, OnlyTheStreamsADrawReadsAreLookedUp) {
  StorePhysical(0x00A00000, std::vector<std::uint8_t>(96, 7));
  const std::uint32_t vertices = RegisterGuestBuffer(kVertexBuffer, 0x00A00000, 96);
  GuestVertexDecl stream0;
  stream0.elements = {PackedVertexElement::Make(0, 0, 0, 0, 0, 0)};
  GuestVertexDecl stream1;
  stream1.elements = {PackedVertexElement::Make(1, 0, 0, 0, 0, 0)};
  GuestShader no_fetches;
  GuestShader fetches_stream1;
  fetches_stream1.fetches = {{0, 0, 1, 0, 0, 16}};

  // The result is a bit mask with bit n for stream n, the union of what the declaration and the
  // fetches use: 1 for stream 0, 2 for stream 1, 3 for both.
  EXPECT_EQ(StreamsRead(stream0, no_fetches), 1u);
  EXPECT_EQ(StreamsRead(stream1, no_fetches), 2u);
  EXPECT_EQ(StreamsRead(stream0, fetches_stream1), 3u);

  DrawRequest draw;
  draw.primitive = 4;
  draw.count = 3;
  // The first two cases bind the same buffers and differ only in the mask, so the mask alone
  // decides whether the unregistered stream 1 matters. In the last, the one stream read has buffer
  // 0, which counts as unbound and not as unregistered.
  struct Case {
    const char* name;
    std::uint32_t stream0_buffer, stream1_buffer, streams_read;
    const char* skip;
    std::uint32_t view_count;
  } cases[] = {
      {"stale stream 1", vertices, 0xDEAD0000, StreamsRead(stream0, no_fetches), nullptr, 1},
      {"stale stream 1 that a fetch reads", vertices, 0xDEAD0000,
       StreamsRead(stream0, fetches_stream1), "vertex buffer not registered", 0},
      {"stream 1 alone", 0, vertices, StreamsRead(stream1, no_fetches), nullptr, 2},
      {"stream 0 bound but not read", vertices, 0, StreamsRead(stream1, no_fetches),
       "no vertex stream", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Offset 32 in a 96-byte buffer leaves a view of 64 bytes. Stream 1's offset of 200 lies past
    // the end, so it is held at 96 with size 0; subtracting it directly would wrap.
    CaptureStreamSource(0, c.stream0_buffer, 32, 16);
    CaptureStreamSource(1, c.stream1_buffer, 200, 12);
    VertexInput input;
    const DrawSkip skip = PrepareVertexInput(context_, draw, c.streams_read, input);
    if (c.skip) {
      ASSERT_TRUE(skip);
      EXPECT_STREQ(skip.reason, c.skip);
      continue;
    }
    ASSERT_FALSE(skip) << skip.reason;
    // The count runs to the highest slot read, not the number of streams: stream 1 alone needs two
    // views, with slot 0 left empty so that slot numbers still match streams.
    ASSERT_EQ(input.view_count, c.view_count);
    const GuestBuffer* buffer = FindBuffer(vertices);
    const std::uint64_t start = buffer->resource->GetGPUVirtualAddress();
    if (c.view_count == 1) {
      EXPECT_EQ(input.views[0].BufferLocation, start + 32);
      EXPECT_EQ(input.views[0].SizeInBytes, 64u);
      EXPECT_EQ(input.views[0].StrideInBytes, 16u);
      EXPECT_EQ(input.strides[1], 0u);
    } else {
      EXPECT_EQ(input.views[0].SizeInBytes, 0u) << "slot 0 stays empty";
      EXPECT_EQ(input.strides[0], 0u);
      EXPECT_EQ(input.views[1].BufferLocation, start + 96) << "an offset past the end is the end";
      EXPECT_EQ(input.views[1].SizeInBytes, 0u);
      EXPECT_EQ(input.strides[1], 12u);
    }
  }
}

TEST_F(DrawDeviceTest, UserPointerVerticesAreCopiedWithTheirRangeChecked) {
  std::uint32_t data = 0;
  ASSERT_TRUE(memory_.virtual_heap()->Alloc(0x10000, 0x10000, &data));
  // Six distinct words are stored but the draw covers five, so both a wrong order and a copy of
  // the wrong place would show.
  for (std::uint32_t i = 0; i < 6; ++i) Store32(data + 4 * i, 0x01020300 + i);
  DrawRequest draw;
  draw.primitive = 6;
  draw.count = 2;
  draw.user_data = data;
  draw.user_stride = 10;  // 20 bytes, copied as 5 words
  VertexInput input;
  // The mask of streams is 0, yet the draw is not skipped: vertices from a user pointer take slot
  // 0 and need no bound stream.
  ASSERT_FALSE(PrepareVertexInput(context_, draw, 0, input));
  ASSERT_EQ(input.view_count, 1u);
  EXPECT_EQ(input.views[0].SizeInBytes, 20u);
  EXPECT_EQ(input.views[0].StrideInBytes, 10u);
  EXPECT_EQ(input.strides[0], 10u);
  EXPECT_EQ(input.views[0].BufferLocation % 16, 0u);
  EXPECT_EQ(
      RingWords(input.views[0].BufferLocation, 5),
      (std::vector<std::uint32_t>{0x01020300, 0x01020301, 0x01020302, 0x01020303, 0x01020304}));
  EXPECT_EQ(CurrentFrameCounters().bytes_uploaded, 20u);

  // Sizes are count times stride and need 64 bits. The first is 0x10010, 16 bytes more than the
  // allocation. The second is 0x100010000, whose low 32 bits are 0x10000, exactly the allocated
  // size, so a 32-bit product would pass. The third is 0xFFFFFFFE00000001, which would shrink to a
  // single byte.
  struct Case {
    const char* name;
    std::uint32_t count, stride;
  } outside[] = {
      {"past the allocation", 0x1001, 16},
      {"a size that wraps in 32 bits", 0x10000, 0x10001},
      {"a size past 4 GiB", 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : outside) {
    SCOPED_TRACE(c.name);
    draw.count = c.count;
    draw.user_stride = c.stride;
    const DrawSkip skip = PrepareVertexInput(context_, draw, 0, input);
    ASSERT_TRUE(skip);
    EXPECT_STREQ(skip.reason, "vertex data outside guest memory (UP)");
  }
}

}  // namespace
}  // namespace tw::native
