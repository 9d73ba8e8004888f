// The page-watch callback: a table of watch lists and guest writes, then guest stores through
// the runtime's write watch into textures and buffers that the renderer uploaded, after and in
// the middle of an upload, and the callback's registration.
#include "native_renderer/page_invalidation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "command_list_hook.h"
#include "log_capture.h"
#include "native_renderer/buffer_upload.h"
#include "native_renderer/guest_records.h"
#include "native_renderer/page_watch.h"
#include "native_renderer/renderer_counters.h"
#include "texture_device_fixture.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::ClearPageWatches;
using testing::CommandListHook;
using testing::TextureDeviceTest;
using Bytes = std::vector<std::uint8_t>;

// The rows call the callback directly with a null context, so no device or guest memory is needed.
// Each row checks four results that have to agree: the returned range, the hit counter, the flags
// on the records and what is left in the list.
TEST(PageInvalidationTest, AWriteDropsTheEntriesOnItsPagesAndReturnsARangeCoveringThem) {
  struct Entry {
    std::uint32_t start;
    std::uint32_t length;
    bool buffer;  // else a texture
  };
  // The range is a start and a length in whole 4 KiB pages. In the chain row the write hits page
  // 0x10000; the first entry ends at 0x12800, so page 0x12000 joins and brings in the entry at
  // 0x12C00. That one ends at 0x14100, so page 0x14000 joins and brings in the entry at 0x14800.
  // Nothing reaches 0x16000, which leaves 0x10000 to 0x15000, a length of 0x5000.
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::uint32_t address;
    std::uint32_t length;
    std::pair<std::uint32_t, std::uint32_t> range;
    std::vector<std::size_t> dropped;  // indices into entries
  } cases[] = {
      {"empty list", {}, 0x1234, 16, {0x1000, 0x1000}, {}},
      {"two textures on one page, the write touches the first",
       {{0x10000, 0x100, false}, {0x10800, 0x100, false}},
       0x10010,
       4,
       {0x10000, 0x1000},
       {0, 1}},
      {"an entry from an earlier page widens the range down",
       {{0x0F800, 0x900, false}},
       0x10010,
       4,
       {0x0F000, 0x2000},
       {0}},
      {"the pages of a dropped entry drop the entries on them in turn",
       {{0x10000, 0x2800, true},
        {0x12C00, 0x1500, false},
        {0x14800, 0x100, false},
        {0x16000, 0x100, false}},
       0x10000,
       4,
       {0x10000, 0x5000},
       {0, 1, 2}},
      {"a write across a page boundary",
       {{0x11800, 0x10, true}},
       0x10FFE,
       4,
       {0x10000, 0x2000},
       {0}},
      {"an entry on the next page is kept",
       {{0x11000, 0x1000, false}},
       0x10FF0,
       16,
       {0x10000, 0x1000},
       {}},
      {"a write on no watched page", {{0x10000, 0x100, false}}, 0x20000, 8, {0x20000, 0x1000}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The watches hold raw pointers to these records. Each record is allocated on its own so that
    // its address stays valid while the vectors grow.
    std::vector<std::unique_ptr<GuestTexture>> textures;
    std::vector<std::unique_ptr<GuestBuffer>> buffers;
    for (const Entry& entry : c.entries) {
      // One of the two pointers is filled in below and the other stays null, which is how an entry
      // tells a texture from a buffer.
      PageWatch watch = {entry.start, entry.length, nullptr, nullptr};
      if (entry.buffer) {
        buffers.push_back(std::make_unique<GuestBuffer>());
        watch.buffer = buffers.back().get();
      } else {
        textures.push_back(std::make_unique<GuestTexture>());
        watch.texture = textures.back().get();
      }
      PageWatches().Add(watch);
    }
    // The counter runs on across rows and tests, so only its difference means anything.
    const std::uint32_t hits_before = WatchHitCounter().load();

    EXPECT_EQ(OnPageInvalidated(nullptr, c.address, c.length, false), c.range);

    // Hits are counted per dropped entry, not per write: the chain row makes one write and counts
    // three.
    EXPECT_EQ(WatchHitCounter().load() - hits_before, c.dropped.size());
    std::vector<std::uint32_t> kept;
    // The records were split into two vectors in entry order, so each vector needs its own cursor.
    // The cursor moves on for kept entries too, or the later flags would be checked on the wrong
    // record.
    std::size_t texture = 0;
    std::size_t buffer = 0;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const bool dropped = std::count(c.dropped.begin(), c.dropped.end(), i) != 0;
      if (!dropped) kept.push_back(c.entries[i].start);
      if (c.entries[i].buffer) {
        EXPECT_EQ(buffers[buffer++]->written.load(), dropped) << "buffer entry " << i;
      } else {
        EXPECT_EQ(textures[texture++]->invalidated.load(), dropped) << "texture entry " << i;
      }
    }
    // Erasing can change the order of the list, so it is sorted before the comparison. The rows
    // give their entries in ascending order of start, which makes `kept` sorted already.
    std::vector<std::uint32_t> left;
    {
      // The entries may be walked only while the mutex is held. The block releases it before the
      // list is cleared below.
      std::lock_guard lock(PageWatches().mutex());
      for (const PageWatch& watch : PageWatches().EntriesLocked()) {
        left.push_back(watch.physical_start);
      }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
    // The list outlives this row but the records do not. Entries left here would point to freed
    // records and would also turn up in the next row.
    ClearPageWatches();
  }
}

// Textures and buffers uploaded on the device, with the renderer's callback registered on the
// test's guest memory.
class PageWatchDeviceTest : public TextureDeviceTest {
 protected:
  static constexpr std::uint32_t kBufferHeader = 0xA0300000;
  // The data lies apart from the header's physical address, 0x00300000, so a store into the data
  // never touches the header's page. Its 256 bytes fit on one page.
  static constexpr std::uint32_t kBufferData = 0x00200000;
  static constexpr std::uint32_t kBufferSize = 256;

  void SetUp() override {
    // The base class comes first because the registration needs its context and guest memory.
    TextureDeviceTest::SetUp();
    ASSERT_TRUE(RegisterPageInvalidation(context()));
  }

  // What the draw path does before it samples a texture: a watched change makes it dirty, and a
  // dirty texture is uploaded. Says whether it uploaded.
  static bool DrawTexture(GuestTexture& texture) {
    // The flag is cleared before the upload reads guest memory. A store that lands during the
    // upload then sets it again, and the next draw sees it; clearing it afterwards would lose that
    // store.
    if (texture.invalidated.exchange(false)) texture.dirty = true;
    return texture.dirty && Upload(texture);
  }
  // The same for a buffer, whose written flag marks it dirty.
  bool DrawBuffer(GuestBuffer& buffer) {
    if (buffer.written.exchange(false)) buffer.dirty = true;
    // A clean buffer returns before any GPU work, so false means either that nothing was due or
    // that the upload failed.
    if (!buffer.dirty) return false;
    bool uploaded = false;
    testing::RunOnGpu(
        context(), [&](ID3D12GraphicsCommandList*) { uploaded = UploadBuffer(context(), buffer); });
    return uploaded;
  }

  // A vertex buffer without a swap, its header in a physical view, its data on a page of its own.
  std::unique_ptr<GuestBuffer> MakeBuffer() {
    // The guest is big-endian, so the two words that matter, the data address and the size in
    // bytes, are swapped as they are stored. The other six stay zero.
    const std::uint32_t header[8] = {
        0, 0, 0, 0, 0, 0, __builtin_bswap32(kBufferData), __builtin_bswap32(kBufferSize)};
    std::memcpy(Physical(kBufferHeader & 0x1FFFFFFF), header, sizeof(header));
    auto buffer = std::make_unique<GuestBuffer>();
    // The record keeps the guest's own address, while the bytes above were written through its
    // physical form, 0xA0300000 & 0x1FFFFFFF = 0x00300000.
    buffer->address = kBufferHeader;
    buffer->kind = kVertexBuffer;
    return buffer;
  }
  void WriteBufferData(std::uint8_t seed) {
    Bytes bytes(kBufferSize);
    // Byte i holds i + seed modulo 256, so seed 1 gives 1, 2, ... 255, 0. Two different seeds
    // differ in every byte, and a stale or partly copied buffer cannot pass for a new one.
    for (std::uint32_t i = 0; i < kBufferSize; ++i) bytes[i] = static_cast<std::uint8_t>(i + seed);
    std::memcpy(Physical(kBufferData), bytes.data(), bytes.size());
  }
  static Bytes BufferData(std::uint8_t seed) {
    Bytes bytes(kBufferSize);
    for (std::uint32_t i = 0; i < kBufferSize; ++i) bytes[i] = static_cast<std::uint8_t>(i + seed);
    return bytes;
  }
  Bytes ReadBack(GuestBuffer& buffer) {
    ComPtr<ID3D12Resource> readback = testing::CreateBuffer(
        context(), D3D12_HEAP_TYPE_READBACK, kBufferSize, D3D12_RESOURCE_STATE_COPY_DEST);
    // The buffer is moved from its recorded state to copy source and back again. `buffer.state` is
    // not changed here, so leaving out the second barrier would make the next upload's transition
    // start from the wrong state.
    const auto state = static_cast<D3D12_RESOURCE_STATES>(buffer.state);
    testing::RunOnGpu(context(), [&](ID3D12GraphicsCommandList* list) {
      D3D12_RESOURCE_BARRIER barrier = rex::ui::d3d12::Transition(buffer.resource.Get(), state,
                                                                  D3D12_RESOURCE_STATE_COPY_SOURCE);
      list->ResourceBarrier(1, &barrier);
      list->CopyBufferRegion(readback.Get(), 0, buffer.resource.Get(), 0, kBufferSize);
      barrier = rex::ui::d3d12::Transition(buffer.resource.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                                           state);
      list->ResourceBarrier(1, &barrier);
    });
    void* mapped = nullptr;
    EXPECT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapped)));
    const auto* bytes = static_cast<const std::uint8_t*>(mapped);
    Bytes result(bytes, bytes + kBufferSize);
    readback->Unmap(0, nullptr);
    return result;
  }
};

TEST_F(PageWatchDeviceTest, AGuestStoreIntoAnUploadedTextureEvenDuringTheUploadBringsANewOne) {
  GuestTexture& texture = Make({6, 64, 16, 1, false, 2, 2});
  WriteGuest(texture, 0);
  ASSERT_TRUE(DrawTexture(texture));
  EXPECT_TRUE(texture.watched);
  EXPECT_FALSE(DrawTexture(texture)) << "unchanged: not read again";

  const std::uint32_t hits_before = WatchHitCounter().load();
  WriteGuest(texture, 1);
  EXPECT_TRUE(texture.invalidated);
  // The first store dropped the entry, so the remaining stores of the same write find nothing to
  // hit. The upload below has to add a watch again.
  EXPECT_EQ(PageWatches().Size(), 0u);
  EXPECT_EQ(WatchHitCounter().load() - hits_before, 1u) << "one hit, however many stores";
  ASSERT_TRUE(DrawTexture(texture));
  EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, 1, 1));

  // The store lands after the guest data was read, while the copy is being recorded.
  {
    bool stored = false;
    // The hook lives only in this block. Left in place, it would store again during the last
    // upload and drop the watch that the final check counts.
    CommandListHook hook(context().frame_list.Get(), &ID3D12GraphicsCommandList::CopyTextureRegion,
                         [&](auto...) {
                           WriteGuest(texture, 2);
                           stored = true;
                         });
    // Nothing has changed since the last upload, so the texture is marked dirty by hand to force
    // the copy that the hook waits for.
    texture.dirty = true;
    ASSERT_TRUE(DrawTexture(texture));
    ASSERT_TRUE(stored);
  }
  EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, 1, 1)) << "read before the store";
  EXPECT_TRUE(texture.invalidated) << "the store is not lost";
  ASSERT_TRUE(DrawTexture(texture));
  EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, 1, 2));
  // Repeated uploads leave one entry for the texture, not one for each upload.
  EXPECT_EQ(PageWatches().Size(), 1u);
}

TEST_F(PageWatchDeviceTest, AGuestStoreIntoAnUploadedBufferEvenDuringTheUploadBringsANewOne) {
  std::unique_ptr<GuestBuffer> buffer = MakeBuffer();
  WriteBufferData(0);
  ASSERT_TRUE(DrawBuffer(*buffer));
  EXPECT_TRUE(buffer->watched);
  EXPECT_FALSE(DrawBuffer(*buffer)) << "unchanged: not read again";

  WriteBufferData(1);
  EXPECT_TRUE(buffer->written);
  ASSERT_TRUE(DrawBuffer(*buffer));
  EXPECT_EQ(ReadBack(*buffer), BufferData(1));

  {
    bool stored = false;
    CommandListHook hook(context().frame_list.Get(), &ID3D12GraphicsCommandList::CopyBufferRegion,
                         [&](auto...) {
                           WriteBufferData(2);
                           stored = true;
                         });
    buffer->dirty = true;
    ASSERT_TRUE(DrawBuffer(*buffer));
    ASSERT_TRUE(stored);
  }
  EXPECT_EQ(ReadBack(*buffer), BufferData(1)) << "read before the store";
  EXPECT_TRUE(buffer->written) << "the store is not lost";
  ASSERT_TRUE(DrawBuffer(*buffer));
  EXPECT_EQ(ReadBack(*buffer), BufferData(2));
  // The buffer is freed when the test returns, while the list would keep a raw pointer to it.
  PageWatches().Remove(buffer.get());
}

TEST_F(PageWatchDeviceTest, WithoutTheRegistrationNothingIsWatchedOrCalled) {
  GuestTexture& texture = Make({6, 64, 16, 1, false, 2, 2});
  WriteGuest(texture, 0);
  ASSERT_TRUE(Upload(texture));
  ASSERT_EQ(PageWatches().Size(), 1u);

  UnregisterPageInvalidation(context());
  EXPECT_EQ(PageWatches().invalidation_handle(), nullptr);
  // The list still has its entry, but nothing runs to drop it, so both the flag and the size stay
  // as they were.
  WriteGuest(texture, 1);
  EXPECT_FALSE(texture.invalidated) << "the callback is no longer run";
  EXPECT_EQ(PageWatches().Size(), 1u);
  // Emptying the list makes the next size check meaningful: an upload without a registration still
  // succeeds, but adds no entry.
  ClearPageWatches();
  ASSERT_TRUE(Upload(texture));
  EXPECT_FALSE(texture.watched);
  EXPECT_EQ(PageWatches().Size(), 0u);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  ASSERT_TRUE(RegisterPageInvalidation(context()));
  EXPECT_TRUE(log.Contains("Native renderer: page watch registered"));
  // The log is cleared between the two calls so that the silence of the second one can be seen.
  // Registering twice succeeds and logs nothing.
  log.Clear();
  EXPECT_TRUE(RegisterPageInvalidation(context()));
  EXPECT_TRUE(log.Find("page watch").empty()) << "registered already";
  // The registration has to be gone before the failure is tried, because a live one would simply
  // be reported as registered already.
  UnregisterPageInvalidation(context());
  kernel_.reset();
  EXPECT_FALSE(RegisterPageInvalidation(context())) << "no kernel state";
  EXPECT_EQ(PageWatches().invalidation_handle(), nullptr);
  EXPECT_TRUE(
      log.Contains("Native renderer: page watch UNAVAILABLE (textures re-upload on Unlock only)"));
}

}  // namespace
}  // namespace tw::native
