// Buffer uploads on the device against guest memory: the byte swaps read back from the host
// buffer, header changes, the page watch, and the ways an upload fails.
#include "native_renderer/buffer_upload.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "context_test_support.h"
#include "native_renderer/deferred_release.h"
#include "log_capture.h"
#include "native_renderer/guest_records.h"
#include "native_renderer/page_watch.h"
#include "native_renderer/renderer_counters.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using rex::ui::d3d12::Transition;

// Uploads buffers from emulated guest memory to the device and reads the host copies back. Buffer
// writes a big-endian header and returns a record pointing at it; Upload runs UploadBuffer while a
// command list is open; RefreshBuffer then picks up later edits to the header. The tests follow
// the record's flags (dirty, watched, written) along with its resource, as well as the shared
// counters, page watches and log. Those shared objects outlive a test, so counters are compared as
// differences and TearDown clears the watch handle and retired buffers.
class BufferUploadTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(memory_.Initialize());
    // The kernel state is given a pointer to memory_, so memory_ is initialised first and TearDown
    // destroys the kernel state while memory_ still exists.
    kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, nullptr);
    // 64 KiB for the headers; at 64 bytes each there is room for 1024 in a test.
    ASSERT_TRUE(memory_.virtual_heap()->Alloc(0x10000, 0x10000, &headers_));
    ASSERT_TRUE(InitContext(context_));
    LogCapture::Get().Clear();
  }
  void TearDown() override {
    // The handle may point to a local variable of the test that has just ended.
    PageWatches().set_invalidation_handle(nullptr);
    // Host buffers retired by size changes, released while their device still exists.
    DeferredRelease().ReleaseCompleted(~0ull);
    kernel_.reset();
    ContextTest::TearDown();
  }

  void Store32(std::uint32_t address, std::uint32_t value) {
    // Guest words are big-endian: 0x00200000 has to lie in memory as the bytes 00 20 00 00.
    const std::uint32_t swapped = __builtin_bswap32(value);
    std::memcpy(memory_.TranslateVirtual(address), &swapped, 4);
  }
  // A buffer record of the kind whose header says the data address and size (and, for index
  // buffers, the index size; endian goes into the header field of the kind).
  std::unique_ptr<GuestBuffer> Buffer(std::uint8_t kind, std::uint32_t data, std::uint32_t size,
                                      std::uint32_t endian, bool index32 = false) {
    // Headers never share a slot within a test, so editing one through Store32 leaves other
    // buffers alone.
    const std::uint32_t object = headers_ + 64 * next_header_++;
    if (kind == kIndexBuffer) {
      // Bit 31 marks 32-bit indices and the endian field starts at bit 29: 16-bit indices with
      // endian 2 give 0x40000000.
      Store32(object, (index32 ? 0x80000000u : 0) | endian << 29);
      Store32(object + 24, data);
      Store32(object + 28, size);
    } else {
      Store32(object, 0);
      Store32(object + 24, data);
      // A vertex buffer keeps its endian in the low two bits of the size word, so the size has to
      // be a multiple of 4: 64 bytes with endian 2 are stored as 0x42.
      Store32(object + 28, size | endian);
    }
    auto buffer = std::make_unique<GuestBuffer>();
    buffer->address = object;
    buffer->kind = kind;
    return buffer;
  }
  // Bytes 0, 1, 2, ... at a guest address of a physical view.
  std::vector<std::uint8_t> FillPhysical(std::uint32_t physical, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    // Gives 1, 8, 15, 22 and so on. As 7 is odd, no value repeats within 256 bytes, so a byte in
    // the wrong place is noticed.
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::memcpy(memory_.TranslatePhysical(physical), bytes.data(), size);
    return bytes;
  }
  // The host buffer's bytes, copied through a readback buffer.
  std::vector<std::uint8_t> ReadBack(GuestBuffer& buffer) {
    // The width of the resource, not buffer.size: for 10 bytes of data it is 12.
    const std::uint64_t width = rex::ui::d3d12::GetResourceDesc(buffer.resource.Get()).Width;
    ComPtr<ID3D12Resource> readback = testing::CreateBuffer(context_, D3D12_HEAP_TYPE_READBACK,
                                                            width, D3D12_RESOURCE_STATE_COPY_DEST);
    testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList* list) {
      // The copy starts from the state noted in the record and returns to it, so the record still
      // matches the resource afterwards.
      const auto state = static_cast<D3D12_RESOURCE_STATES>(buffer.state);
      D3D12_RESOURCE_BARRIER barrier =
          Transition(buffer.resource.Get(), state, D3D12_RESOURCE_STATE_COPY_SOURCE);
      list->ResourceBarrier(1, &barrier);
      list->CopyBufferRegion(readback.Get(), 0, buffer.resource.Get(), 0, width);
      barrier = Transition(buffer.resource.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE, state);
      list->ResourceBarrier(1, &barrier);
    });
    void* mapped = nullptr;
    EXPECT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapped)));
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapped),
                                    static_cast<const std::uint8_t*>(mapped) + width);
    readback->Unmap(0, nullptr);
    return bytes;
  }
  // Uploads on the frame list, runs it, and says whether the upload succeeded.
  bool Upload(GuestBuffer& buffer) {
    // UploadBuffer needs an open frame list, so it runs inside the callback and its result is
    // carried out through this variable.
    bool uploaded = false;
    testing::RunOnGpu(
        context_, [&](ID3D12GraphicsCommandList*) { uploaded = UploadBuffer(context_, buffer); });
    return uploaded;
  }

  rex::memory::Memory memory_;
  std::unique_ptr<rex::system::KernelState> kernel_;
  RenderContext context_;
  std::uint32_t headers_ = 0;
  std::uint32_t next_header_ = 0;
};

// The bytes of each unit in reverse order, unit by unit.
std::vector<std::uint8_t> Swapped(const std::vector<std::uint8_t>& bytes, std::size_t unit) {
  std::vector<std::uint8_t> swapped(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // i - i % unit is the start of the unit, and the rest counts back from its end: for unit 4,
    // index 5 reads 4 + 3 - 1 = 6. The length has to be a multiple of the unit, or the last one
    // would read past the end.
    swapped[i] = bytes[i - i % unit + unit - 1 - i % unit];
  }
  return swapped;
}

TEST_F(BufferUploadTest, TheHostBufferHoldsTheGuestDataWithTheSwapOfItsKind) {
  // The index rows show that their swap follows the index size and not the endian field: endian 0
  // still swaps by 4 and endian 2 by 2. For vertex data the endian decides, and both 2 and 3 swap
  // by 4.
  const struct {
    const char* name;
    std::uint8_t kind;
    std::uint32_t endian;
    bool index32;
    std::uint32_t data;  // guest address of the data: physical, or in a physical view
    std::uint32_t size;
    std::size_t unit;  // of the swap; 1: none
    D3D12_RESOURCE_STATES state;
  } cases[] = {
      // 10 bytes take a 12-byte host buffer and copy 12.
      {"index32", kIndexBuffer, 0, true, 0x00100000, 10, 4, D3D12_RESOURCE_STATE_INDEX_BUFFER},
      {"index16", kIndexBuffer, 2, false, 0xA0101000, 10, 2, D3D12_RESOURCE_STATE_INDEX_BUFFER},
      {"vertex endian 0", kVertexBuffer, 0, false, 0x00102000, 64, 1,
       D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
      {"vertex endian 1", kVertexBuffer, 1, false, 0xC0103000, 64, 2,
       D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
      {"vertex endian 2", kVertexBuffer, 2, false, 0xE0104000, 64, 4,
       D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
      {"vertex endian 3", kVertexBuffer, 3, false, 0x00105000, 0x10004, 4,
       D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rounds up to 4 bytes: 10 gives 12. The guest bytes are filled to this length too, since the
    // tail is copied and compared.
    const std::uint32_t length = (c.size + 3) & ~3u;
    const std::vector<std::uint8_t> guest =
        FillPhysical(rex::memory::Memory::GetPhysicalAddress(c.data), length);
    std::unique_ptr<GuestBuffer> buffer = Buffer(c.kind, c.data, c.size, c.endian, c.index32);
    // Taken by value, because CurrentFrameCounters returns a live object that the upload changes.
    const FrameCounters before = CurrentFrameCounters();
    ASSERT_TRUE(Upload(*buffer));
    EXPECT_EQ(buffer->size, c.size);
    EXPECT_EQ(buffer->index32, c.index32);
    EXPECT_EQ(buffer->state, static_cast<std::uint32_t>(c.state));
    EXPECT_FALSE(buffer->dirty);
    EXPECT_FALSE(buffer->watched) << "no invalidation callback is registered";
    EXPECT_EQ(ReadBack(*buffer), c.unit == 1 ? guest : Swapped(guest, c.unit));
    const FrameCounters& after = CurrentFrameCounters();
    EXPECT_EQ(after.bytes_uploaded - before.bytes_uploaded, length);
    EXPECT_EQ(after.index_buffer_uploads - before.index_buffer_uploads,
              c.kind == kIndexBuffer ? 1u : 0u);
    EXPECT_EQ(after.vertex_buffer_uploads - before.vertex_buffer_uploads,
              c.kind == kVertexBuffer ? 1u : 0u);
  }
}

TEST_F(BufferUploadTest, AMovedBufferKeepsItsHostBufferAndAResizedOneGetsANewOne) {
  FillPhysical(0x00200000, 0x2000);
  std::unique_ptr<GuestBuffer> buffer = Buffer(kVertexBuffer, 0x00200000, 256, 2);
  ASSERT_TRUE(Upload(*buffer));
  // Kept only to compare addresses; it holds no reference.
  ID3D12Resource* first = buffer->resource.Get();

  // Changes the header alone. The record learns of it in RefreshBuffer, which marks it dirty, and
  // the data is copied by the next upload.
  Store32(buffer->address + 24, 0x00201000);  // same size, new address
  ASSERT_TRUE(RefreshBuffer(*buffer));
  EXPECT_TRUE(buffer->dirty);
  EXPECT_EQ(buffer->resource.Get(), first);
  ASSERT_TRUE(Upload(*buffer));
  EXPECT_EQ(buffer->resource.Get(), first) << "only refilled";

  ASSERT_TRUE(RefreshBuffer(*buffer));
  EXPECT_FALSE(buffer->dirty) << "an unchanged header changes nothing";

  const std::uint32_t retired = WindowCounters().retired.load();
  // The new size with the same endian in its low bits. The word is 514, and the width checked at
  // the end is 512, so those bits have to be masked off.
  Store32(buffer->address + 28, 512 | 2);
  ASSERT_TRUE(RefreshBuffer(*buffer));
  EXPECT_TRUE(buffer->dirty);
  // A host buffer of the old size cannot be refilled, so the record lets go of it here and the
  // next upload creates another.
  EXPECT_FALSE(buffer->resource) << "handed to the deferred release";
  EXPECT_EQ(WindowCounters().retired.load(), retired + 1);
  ASSERT_TRUE(Upload(*buffer));
  EXPECT_EQ(rex::ui::d3d12::GetResourceDesc(buffer->resource.Get()).Width, 512u);
}

TEST_F(BufferUploadTest, DataInPhysicalMemoryIsWatchedAndAMoveDropsTheWatch) {
  int handle = 0;
  // Watches are only set while a handle is registered; any non-null pointer will do here.
  PageWatches().set_invalidation_handle(&handle);
  // The data address 0xE0010000 used below maps to physical 0x00011000, 0x1000 higher, which is
  // also where the watch entry has to start.
  FillPhysical(0x00011000, 0x1000);
  std::unique_ptr<GuestBuffer> watched = Buffer(kVertexBuffer, 0xE0010000, 64, 0);
  // Set by hand to show that an upload clears it.
  watched->written = true;
  ASSERT_TRUE(Upload(*watched));
  ASSERT_TRUE(Upload(*watched));
  EXPECT_TRUE(watched->watched);
  EXPECT_FALSE(watched->written);
  {
    // The entries may only be read with the mutex held. The braces release it before the uploads
    // and Size calls that follow.
    std::lock_guard lock(PageWatches().mutex());
    ASSERT_EQ(PageWatches().EntriesLocked().size(), 1u) << "a new upload replaces the entry";
    const PageWatch& entry = PageWatches().EntriesLocked()[0];
    EXPECT_EQ(entry.physical_start, 0x00011000u);
    EXPECT_EQ(entry.length, 64u);
    EXPECT_EQ(entry.buffer, watched.get());
    EXPECT_EQ(entry.texture, nullptr);
  }

  std::uint32_t virtual_data = 0;
  ASSERT_TRUE(memory_.virtual_heap()->Alloc(0x10000, 0x10000, &virtual_data));
  std::unique_ptr<GuestBuffer> unwatched = Buffer(kVertexBuffer, virtual_data, 64, 0);
  ASSERT_TRUE(Upload(*unwatched)) << "uploaded, but memory outside the physical heaps";
  EXPECT_FALSE(unwatched->watched);
  // Still the entry of the first buffer; the virtual one added none.
  EXPECT_EQ(PageWatches().Size(), 1u);

  Store32(watched->address + 24, 0x00012000);
  // The watch has to go as soon as the move is seen, not at the next upload, since it covers pages
  // the buffer no longer uses.
  ASSERT_TRUE(RefreshBuffer(*watched));
  EXPECT_FALSE(watched->watched);
  EXPECT_EQ(PageWatches().Size(), 0u);
}

TEST_F(BufferUploadTest, FailedUploadsLeaveTheBufferDirtyAndSayWhy) {
  FillPhysical(0x00300000, 0x100);
  UploadRing& ring = context_.slots[0].upload_ring;

  std::unique_ptr<GuestBuffer> empty = Buffer(kVertexBuffer, 0x00300000, 0, 0);
  // A size of zero counts as a failure, not as an upload with nothing to do.
  EXPECT_FALSE(Upload(*empty));

  // An allocation that ends exactly at the end of the ring fits; one 16 bytes later does not.
  std::unique_ptr<GuestBuffer> fits = Buffer(kVertexBuffer, 0x00300000, 16, 0);
  testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList*) {
    // The offset is forced right before the call. With 16 bytes left the allocation ends exactly
    // at kUploadRingSize.
    ring.offset = kUploadRingSize - 16;
    EXPECT_TRUE(UploadBuffer(context_, *fits));
    EXPECT_EQ(ring.offset, kUploadRingSize);
    // Now 15 bytes are left for the same 16, so the allocation has to fail.
    ring.offset = kUploadRingSize - 15;
    // The first upload cleared the flag; setting it again lets the check below show that a failure
    // keeps it.
    fits->dirty = true;
    EXPECT_FALSE(UploadBuffer(context_, *fits));
    EXPECT_EQ(ring.offset, kUploadRingSize - 15) << "a failure moves nothing";
  });
  EXPECT_TRUE(fits->dirty);
  EXPECT_TRUE(LogCapture::Get().Contains(
      fmt::format("Native renderer: upload ring full while uploading buffer {:08X} (16 bytes)",
                  fits->address)));

  // The last 8 bytes of physical memory hold the first half of a 16-byte buffer.
  std::unique_ptr<GuestBuffer> outside = Buffer(kIndexBuffer, 0x1FFFFFF8, 16, 0);
  // The data starts inside and would end at 0x20000008, past the 512 MiB of physical memory. The
  // whole range has to be checked, not just its start, and no host buffer may be created.
  EXPECT_FALSE(Upload(*outside));
  EXPECT_FALSE(outside->resource);
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native renderer: index buffer {:08X} data at 1FFFFFF8 (16 bytes) is outside guest memory "
      "- not uploaded",
      outside->address)));

  auto unreadable = std::make_unique<GuestBuffer>();
  // Nothing is mapped at this address, so the upload already fails on reading the header. The kind
  // is left at its default, which the message reports as a vertex buffer.
  unreadable->address = 0x50000000;
  EXPECT_FALSE(Upload(*unreadable));
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer: vertex buffer 50000000 header is outside guest memory - not uploaded"));

  // Index buffer sizes are not masked: this one can never fit in the ring, which is said once.
  std::unique_ptr<GuestBuffer> huge = Buffer(kIndexBuffer, 0x00300000, 0x7000000, 0);
  EXPECT_FALSE(Upload(*huge));
  EXPECT_FALSE(Upload(*huge));
  // Two attempts, one message. SetUp cleared the log, so the count covers this test alone.
  EXPECT_EQ(LogCapture::Get().Find("is larger than the upload ring").size(), 1u);
  // Still dirty although it can never succeed: the message is limited to one, the attempts are
  // not.
  EXPECT_TRUE(huge->dirty);
}

}  // namespace
}  // namespace tw::native
