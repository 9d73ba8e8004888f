// The registry against guest memory: registrations, re-registrations, releases, unlocks and
// objects whose guest data cannot be read.
#include "native_renderer/registry.h"

#include <gtest/gtest.h>

#include "guest_memory_fixture.h"
#include "log_capture.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/shaders.h"
#include "native_renderer/texture_objects.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;

// LogCapture is one instance shared by the tests, and several of them count matching lines, so the
// log is cleared for each test after the base fixture is set up. A line left by an earlier test
// would spoil an exact count.
class RegistryTest : public testing::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    LogCapture::Get().Clear();
  }
  // A vertex buffer header at object: data address word at +24, size and endian word at +28.
  void StoreVertexHeader(std::uint32_t object, std::uint32_t address_word,
                         std::uint32_t size_word) {
    Store32(object, 0);
    Store32(object + 24, address_word);
    Store32(object + 28, size_word);
  }
};

// Two creations at one address with no release between them. The second must replace the record,
// raise the counter by one and hand the old record to the retired list instead of freeing it.
TEST_F(RegistryTest, SurfacesTakeTheirHostFormatAndAReRegistrationRetiresTheFirst) {
  const std::uint32_t surface = block_ + 0x100;
  const std::uint32_t parameters = block_ + 0x200;
  Store32(parameters, 0x140);
  const std::uint32_t before = WindowCounters().recreated_without_release.load();
  OnCreateSurface(1280, 720, 0x80000017, 0, parameters, surface);
  GuestSurface* first = FindSurface(surface);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->host_format, DXGI_FORMAT_D32_FLOAT);
  EXPECT_TRUE(first->depth);
  EXPECT_EQ(first->edram_base, 0x140u);
  EXPECT_EQ(first->scale, 1u);
  EXPECT_EQ(first->target_view, kNoDescriptor);
  EXPECT_EQ(first->shader_view, kNoDescriptor);
  EXPECT_TRUE(LogCapture::Get().Contains(
      fmt::format("Native renderer: surface {:08X} 1280x720 format 80000017 (depth) edram base "
                  "320",
                  surface)));

  // A parameter address of 0 means there is no record to read, so the EDRAM base becomes 0 and
  // does not keep the 0x140 of the first surface.
  OnCreateSurface(640, 360, 24, 0, 0, surface);
  GuestSurface* second = FindSurface(surface);
  ASSERT_NE(second, nullptr);
  // Comparing the pointers is meaningful because the retired list still owns the first record. Had
  // it been freed, the new one could have landed at the same address.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->host_format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_FALSE(second->depth);
  EXPECT_EQ(second->edram_base, 0u);
  EXPECT_EQ(WindowCounters().recreated_without_release.load(), before + 1);
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native renderer: surface {:08X} 640x360 guest format 00000018 (texture format 24) has no "
      "host mapping, using RGBA8",
      surface)));
  // Taking the retired records moves them out, so the second call below finds nothing. The local
  // variable keeps the first record alive for the comparison.
  RetiredRecords retired = TakeRetiredRecords();
  ASSERT_EQ(retired.surfaces.size(), 1u);
  EXPECT_EQ(retired.surfaces[0].get(), first) << "the first record lives until the frame start";
  EXPECT_TRUE(TakeRetiredRecords().surfaces.empty());
}

TEST_F(RegistryTest, OnlyEightUnmappedSurfacesAreReported) {
  // The addresses are 16 bytes apart, so these are twelve separate registrations. The mapping
  // warning stops after eight, while the ordinary registration line still appears for all twelve.
  for (std::uint32_t i = 0; i < 12; ++i) OnCreateSurface(64, 64, 24, 0, 0, block_ + 16 * i);
  EXPECT_EQ(LogCapture::Get().Find("has no host mapping").size(), 8u);
  EXPECT_EQ(LogCapture::Get().Find("(colour) edram base 0").size(), 12u);
  OnCreateSurface(64, 64, 6, 0, 0, 0);
  EXPECT_EQ(FindSurface(0), nullptr) << "a creation that returned 0 registers nothing";
}

TEST_F(RegistryTest, BufferHeadersAreDecodedByKind) {
  const std::uint32_t vertex = block_ + 0x100;
  // The two low bits of both words are not part of the address or the size: 0x1A000003 becomes
  // address 0x1A000000, and 0x00012346 becomes size 0x12344 (74564) with endian 2.
  StoreVertexHeader(vertex, 0x1A000003, 0x00012346);
  RegisterVertexBuffer(vertex);
  GuestBuffer* buffer = FindBuffer(vertex);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->data_address, 0x1A000000u);
  EXPECT_EQ(buffer->size, 0x12344u);
  EXPECT_EQ(buffer->endian, 2u);
  EXPECT_FALSE(buffer->index32);
  EXPECT_TRUE(buffer->dirty);
  EXPECT_EQ(buffer->kind, kVertexBuffer);
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native renderer: vertex buffer {:08X}: address 1A000000 size 74564 endian 2 index32 false",
      vertex)));

  const std::uint32_t index = block_ + 0x200;
  Store32(index, 0xC0000000);  // 32-bit indices, endian 2
  Store32(index + 24, 0x1B000002);
  // A vertex header would split 0x603 into size 0x600 and endian 3. An index header keeps the
  // whole word as its size and takes endian 2 from the word at +0.
  Store32(index + 28, 0x603);
  RegisterIndexBuffer(index);
  buffer = FindBuffer(index);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->data_address, 0x1B000002u) << "index buffer words are not masked";
  EXPECT_EQ(buffer->size, 0x603u);
  EXPECT_EQ(buffer->endian, 2u);
  EXPECT_TRUE(buffer->index32);
  EXPECT_EQ(buffer->kind, kIndexBuffer);
}

TEST_F(RegistryTest, ObjectsOutsideGuestMemoryAreSkippedWithAWarning) {
  const std::uint32_t unmapped = 0x50000000;
  RegisterVertexBuffer(unmapped);
  EXPECT_EQ(FindBuffer(unmapped), nullptr);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer: vertex buffer 50000000 header is outside guest memory - not registered"));
  // A header that runs past the end of the allocation is outside as well.
  RegisterIndexBuffer(block_ + kBlockSize - 16);
  // With 16 bytes left, the word at +0 can be read but those at +24 and +28 cannot, so a check of
  // the object's first address alone would not be enough.
  EXPECT_EQ(FindBuffer(block_ + kBlockSize - 16), nullptr);

  OnCreateSurface(64, 64, 6, 0, unmapped, block_);
  EXPECT_EQ(FindSurface(block_), nullptr);
  OnCreateVertexDeclaration(block_ + kBlockSize - 12, block_);
  EXPECT_EQ(FindVertexDeclaration(block_), nullptr) << "the second element is outside";
  EXPECT_EQ(TextureForObject(unmapped), nullptr);
  // One warning for each refused object: vertex buffer, index buffer, surface, vertex declaration
  // and texture.
  EXPECT_EQ(LogCapture::Get().Find("outside guest memory").size(), 5u);
}

TEST_F(RegistryTest, ReleasesRemoveRecordsOnlyWithTheLastReference) {
  const std::uint32_t buffer = block_ + 0x100;
  const std::uint32_t surface = block_ + 0x200;
  const std::uint32_t shared = block_ + 0x300;  // a shader and a declaration at one address
  StoreVertexHeader(buffer, 0x1000, 64);
  RegisterVertexBuffer(buffer);
  OnCreateSurface(64, 64, 6, 0, 0, surface);
  StoreElement(block_ + 0x400, 0xFF, 0, 0, 0, 0);
  OnCreateVertexDeclaration(block_ + 0x400, shared);
  OnCreateShader(block_ + 0x500, shared, kPixelShader);
  {
    // The entry is put in by hand so that the buffer's address also names a texture object. Direct
    // access to the map is made with RegistryMutex held, and the inner scope drops it before the
    // next registry calls.
    std::lock_guard lock(RegistryMutex());
    TextureObjects()[buffer] = 1;
  }
  ASSERT_NE(FindShader(shared), nullptr);
  ASSERT_NE(FindVertexDeclaration(shared), nullptr);

  // The second argument is the reference count before the release: 2 leaves one reference and the
  // records stay, 1 was the last and they go.
  for (std::uint32_t object : {buffer, surface, shared}) OnRelease(object, 2);
  EXPECT_NE(FindBuffer(buffer), nullptr);
  EXPECT_NE(FindSurface(surface), nullptr);
  EXPECT_NE(FindShader(shared), nullptr);
  EXPECT_TRUE(TakeRetiredRecords().buffers.empty());

  // A release does not stop at the first table that knows the address: shared loses both its
  // shader and its declaration, and buffer loses its texture object entry too.
  for (std::uint32_t object : {buffer, surface, shared}) OnRelease(object, 1);
  EXPECT_EQ(FindBuffer(buffer), nullptr);
  EXPECT_EQ(FindSurface(surface), nullptr);
  EXPECT_EQ(FindShader(shared), nullptr);
  EXPECT_EQ(FindVertexDeclaration(shared), nullptr);
  {
    std::lock_guard lock(RegistryMutex());
    EXPECT_EQ(TextureObjects().count(buffer), 0u);
  }
  const RetiredRecords retired = TakeRetiredRecords();
  EXPECT_EQ(retired.buffers.size(), 1u);
  EXPECT_EQ(retired.surfaces.size(), 1u);
  EXPECT_EQ(retired.shaders.size(), 1u) << "a draw may still hold the shader";
  EXPECT_EQ(retired.vertex_decls.size(), 1u);
  OnRelease(0, 0);
  EXPECT_EQ(FindBuffer(0), nullptr);
}

TEST_F(RegistryTest, UnlocksMarkBuffersAndTexturesDirty) {
  const std::uint32_t buffer = block_ + 0x100;
  StoreVertexHeader(buffer, 0x1000, 64);
  RegisterVertexBuffer(buffer);
  // Registration leaves a buffer dirty, so the flag is cleared by hand to make the later change
  // visible.
  FindBuffer(buffer)->dirty = false;

  const std::uint32_t texture_object = block_ + 0x200;
  const TextureFetch fetch = {0x00800002, 0x1C000006, 0x0003E03F, 0, 0, 0x200};
  for (std::uint32_t i = 0; i < 6; ++i) Store32(texture_object + 28 + 4 * i, fetch[i]);
  OnCreateTexture(texture_object);
  const std::uint64_t key = TextureFetchKey(PhysicalFetch(fetch));
  GuestTexture* texture = nullptr;
  {
    std::lock_guard lock(RegistryMutex());
    ASSERT_EQ(TextureObjects().at(texture_object), key);
    texture = TextureRecords().at(key).get();
    texture->dirty = false;
  }

  MarkDirty(block_ + 0x300);  // neither a buffer nor a texture object
  EXPECT_FALSE(FindBuffer(buffer)->dirty);
  EXPECT_FALSE(texture->dirty);
  MarkDirty(buffer);
  EXPECT_TRUE(FindBuffer(buffer)->dirty);
  EXPECT_FALSE(texture->dirty);
  // The object's address leads to a key in TextureObjects, and the key to the record in
  // TextureRecords, so the flag changes on the record taken above.
  MarkDirty(texture_object);
  EXPECT_TRUE(texture->dirty);
}

TEST_F(RegistryTest, TheDeviceBlockComesFromTheGuestPointer) {
  EXPECT_EQ(DeviceBlockAddress(), 0u);
  OnCreateDevice();
  EXPECT_EQ(DeviceBlockAddress(), 0u);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer: the device pointer at 842AE74C is outside guest memory - no device block"));
  // The pointer's memory is mapped after the first OnCreateDevice, which had to find it
  // unreadable. Clearing the low 16 bits turns 0x842AE74C into 0x842A0000, and the 64 KB from
  // there cover the pointer at offset 0xE74C.
  ASSERT_TRUE(memory_.image_heap()->AllocFixed(kDevicePointerAddress & ~0xFFFFu, 0x10000));
  Store32(kDevicePointerAddress, block_ + 0x800);
  OnCreateDevice();
  EXPECT_EQ(DeviceBlockAddress(), block_ + 0x800);
  EXPECT_TRUE(LogCapture::Get().Contains(
      fmt::format("Native renderer: XDK device block at {:08X}", block_ + 0x800)));
}

}  // namespace
}  // namespace tw::native
