// Shader registration: the container's hash and cache entry, a vertex shader's fetch list, the
// texture fetch slots of both kinds, and containers that cannot be hashed.
#include "native_renderer/shaders.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "guest_memory_fixture.h"
#include "log_capture.h"
#include "native_renderer/format_tables.h"
#include "native_renderer/registry.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/shader_cache.h"
#include "shader_cache_writer.h"
#include "shader_container_builder.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;
using shader_tools::BuildShaderContainer;

// Gives each test one vertex and one pixel shader container that are both in the process-wide
// shader cache, with an empty log. Tests place the containers in guest memory themselves, because
// registration reads them from a guest address.
class ShadersTest : public testing::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // One vertex fetch and texture slot 17, so a test can tell the fetch list and the slot mask
    // apart.
    vertex_ = BuildShaderContainer(shader_tools::VertexShaderSpec(
        "vertex", {{kUsagePosition, 0, {.format = 57, .stride_dwords = 3}}}, {17}));
    pixel_ = BuildShaderContainer(shader_tools::PixelShaderSpec("pixel", {0, 2}));
    // The process's cache is loaded once: let that happen (it finds no file here), then load
    // the test's file into it.
    NativeShaderCache().Load();
    shader_tools::ShaderCacheFile file;
    // The keys are computed from the container bytes, so a test that changes even one bit of a
    // container no longer finds its entry.
    file.Add(shader_tools::ShaderKey(vertex_), std::vector<std::uint8_t>(4, 1));
    file.Add(shader_tools::ShaderKey(pixel_), std::vector<std::uint8_t>(4, 2));
    // The process id keeps test processes that run at the same time from sharing one file.
    const fs::path path =
        fs::temp_directory_path() / ("tw_shaders_test_" + std::to_string(::getpid()) + ".bin");
    ASSERT_TRUE(shader_tools::WriteFileBytes(path, file.Bytes()));
    ASSERT_TRUE(NativeShaderCache().LoadFile(path));
    fs::remove(path);
    // Drops what loading the cache logged, so that the tests see only messages from their own
    // registrations.
    LogCapture::Get().Clear();
  }

  // Copies a container into the test's guest block and returns its guest address. Containers
  // placed in one test need offsets far enough apart not to overlap.
  std::uint32_t Place(std::uint32_t offset, const std::vector<std::uint8_t>& container) {
    StoreBytes(block_ + offset, container);
    return block_ + offset;
  }

  std::vector<std::uint8_t> vertex_;
  std::vector<std::uint8_t> pixel_;
};

TEST_F(ShadersTest, AVertexShaderIsFoundByItsHashWithItsFetches) {
  const std::uint32_t container = Place(0x100, vertex_);
  OnCreateShader(container, 0x40FF1000, kVertexShader);
  const GuestShader* shader = FindShader(0x40FF1000);
  ASSERT_NE(shader, nullptr);
  // The hash covers the whole container, both parts, and not just the microcode.
  EXPECT_EQ(shader->hash, XXH3_64bits(vertex_.data(), vertex_.size()));
  EXPECT_EQ(shader->container, container);
  EXPECT_EQ(shader->size, vertex_.size());
  EXPECT_EQ(shader->kind, kVertexShader);
  ASSERT_NE(shader->cache_entry, nullptr);
  EXPECT_EQ(shader->cache_entry->key, shader->hash);
  ASSERT_EQ(shader->fetches.size(), 1u);
  EXPECT_EQ(shader->texture_slots, 1u << 17);
  // The stride of 3 dwords appears as st12, in bytes.
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native renderer: vertex shader {:016X} fetches: POSITION0:s95+0/t2/st12", shader->hash)));
  EXPECT_FALSE(LogCapture::Get().Contains("not in the cache"));
}

// The kind passed at registration decides whether fetches are listed, not the container's
// contents. The cache entry is still found, since the key depends on the bytes alone.
TEST_F(ShadersTest, APixelShaderNeverGetsAFetchList) {
  // A pixel shader made from a vertex shader's container: found, but no fetches.
  OnCreateShader(Place(0x100, vertex_), 0x40FF2000, kPixelShader);
  const GuestShader* shader = FindShader(0x40FF2000);
  ASSERT_NE(shader, nullptr);
  EXPECT_NE(shader->cache_entry, nullptr);
  EXPECT_TRUE(shader->fetches.empty());
  EXPECT_FALSE(LogCapture::Get().Contains("fetches:"));
}

TEST_F(ShadersTest, ContainersThatCannotBeHashedMiss) {
  struct Case {
    const char* what;
    std::uint32_t first_part;
    std::uint32_t second_part;
  };
  // The limits are approached from several sides: 0x80000 + 0x80000 is 0x100000, already too
  // large, while 0x80000 + 0x7FFFF is 0xFFFFF, one below that, and fails because it runs past the
  // allocation. 0xFFFFFFFF + 2 would pass as size 1 if it were added in 32 bits.
  const Case cases[] = {
      {"size 0", 0, 0},
      {"size 0x100000", 0x80000, 0x80000},
      {"size wraps in 32 bits", 0xFFFFFFFF, 2},
      {"size past the allocation", 0x80000, 0x7FFFF},
  };
  for (const Case& c : cases) {
    // The expected message is the same for each case, so without this a later case could pass on
    // an earlier case's message.
    LogCapture::Get().Clear();
    const std::uint32_t container = block_ + 0x80000;
    Store32(container + 4, c.first_part);
    Store32(container + 8, c.second_part);
    OnCreateShader(container, 0x40FF3000, kVertexShader);
    const GuestShader* shader = FindShader(0x40FF3000);
    // The shader is registered even though its container is unusable. Its record holds zeros, no
    // cache entry and the mask that binds every slot.
    ASSERT_NE(shader, nullptr) << c.what;
    EXPECT_EQ(shader->hash, 0u) << c.what;
    EXPECT_EQ(shader->container, 0u) << c.what;
    EXPECT_EQ(shader->size, 0u) << c.what;
    EXPECT_EQ(shader->cache_entry, nullptr) << c.what;
    EXPECT_EQ(shader->texture_slots, kEveryFetchSlot) << c.what;
    EXPECT_TRUE(LogCapture::Get().Contains(
        fmt::format("Native renderer: vertex shader 40FF3000 (container {:08X}, 0 bytes, hash "
                    "0000000000000000) not in the cache",
                    container)))
        << c.what;
  }
  OnCreateShader(0x50000000, 0x40FF4000, kPixelShader);
  EXPECT_EQ(FindShader(0x40FF4000)->cache_entry, nullptr) << "a container outside guest memory";
  // A container address of 0 leaves no record at all, unlike the unreadable address above, which
  // leaves one without a cache entry.
  OnCreateShader(0, 0x40FF5000, kPixelShader);
  OnCreateShader(block_, 0, kPixelShader);
  EXPECT_EQ(FindShader(0x40FF5000), nullptr);
}

// A shader whose texture slots cannot be read from its microcode binds every slot, and the
// health line counts it; one whose slots are read, all 32 of them too, is not counted.
TEST_F(ShadersTest, AShaderWhoseSlotsCannotBeReadBindsEverySlotAndIsCounted) {
  // The counter belongs to the process and may already be above 0, so the cases compare the
  // difference across one registration.
  std::atomic<std::uint32_t>& unread = WindowCounters().unread_texture_slots;
  std::vector<std::uint8_t> every_slot_reader;
  {
    std::vector<std::uint32_t> slots;
    for (std::uint32_t slot = 0; slot < 32; ++slot) slots.push_back(slot);
    every_slot_reader = BuildShaderContainer(shader_tools::PixelShaderSpec("every", slots));
  }
  // The same bytes without the shader information: hashed, but with no microcode to read.
  std::vector<std::uint8_t> no_information = pixel_;
  // Clears bytes 24 to 27, the word that locates the shader information. The size words at 4 and 8
  // stay, so the container can still be hashed.
  std::fill_n(no_information.begin() + 24, 4, 0);
  // A shader that reads all 32 slots and one that cannot be read end up with the same mask. Only
  // the counter tells them apart.
  const struct {
    const char* what;
    std::uint32_t container;
    std::uint32_t slots;
    std::uint32_t counted;
  } cases[] = {
      {"slots 0 and 2", Place(0x100, pixel_), 1u << 0 | 1u << 2, 0},
      {"every slot, read", Place(0x1000, every_slot_reader), kEveryFetchSlot, 0},
      {"no shader information", Place(0x2000, no_information), kEveryFetchSlot, 1},
      {"a container outside guest memory", 0x50000000, kEveryFetchSlot, 1},
  };
  std::uint32_t shader = 0x40FF8000;
  for (const auto& c : cases) {
    const std::uint32_t before = unread.load();
    OnCreateShader(c.container, shader, kPixelShader);
    ASSERT_NE(FindShader(shader), nullptr) << c.what;
    EXPECT_EQ(FindShader(shader)->texture_slots, c.slots) << c.what;
    EXPECT_EQ(unread.load() - before, c.counted) << c.what;
    // A new shader address for each case makes it a first registration and not a replacement.
    shader += 0x100;
  }
}

TEST_F(ShadersTest, AShaderMissingFromTheCacheIsReportedAndReplacedOnReRegistration) {
  std::vector<std::uint8_t> other = pixel_;
  // Flipping one bit of the last byte changes the hash but leaves the size and the header valid,
  // so the miss can only come from the key.
  other.back() ^= 1;
  OnCreateShader(Place(0x100, other), 0x40FF6000, kPixelShader);
  const GuestShader* missing = FindShader(0x40FF6000);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->cache_entry, nullptr);
  EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
      "Native renderer: pixel shader 40FF6000 (container {:08X}, {} bytes, hash {:016X}) not in "
      "the cache",
      block_ + 0x100, other.size(), missing->hash)));

  // Registering the same shader address again replaces its record, and the lookup then returns the
  // new container's cache entry and slots.
  OnCreateShader(Place(0x200, pixel_), 0x40FF6000, kPixelShader);
  const GuestShader* found = FindShader(0x40FF6000);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->cache_entry, nullptr);
  EXPECT_EQ(found->texture_slots, 1u << 0 | 1u << 2);
  // The replaced record is not dropped on the spot but handed over to the retired ones, where
  // exactly this one must turn up.
  EXPECT_EQ(TakeRetiredRecords().shaders.size(), 1u);
}

}  // namespace
}  // namespace tw::native
