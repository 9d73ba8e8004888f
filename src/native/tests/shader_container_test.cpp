// The vertex fetches that a vertex shader container's microcode describes and the texture fetch
// slots that a shader's microcode reads, from containers made by the shared builder and then
// bent where a case needs it.
#include "native_renderer/shader_container.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "native_renderer/format_tables.h"
#include "shader_container_builder.h"

namespace tw::native {
namespace {

using shader_tools::BuildShaderContainer;
using shader_tools::FetchInstruction;
using shader_tools::FetchInstructionAddress;
using shader_tools::PixelShaderSpec;
using shader_tools::SemanticEntry;
using shader_tools::ShaderContainerSpec;
using shader_tools::VertexShaderSpec;

// The length handed over is the vector's current size, so a case that shrinks the vector presents
// a truncated container.
std::vector<VertexFetch> Extract(const std::vector<std::uint8_t>& container) {
  return ExtractVertexFetches(container.data(), static_cast<std::uint32_t>(container.size()));
}

// Writes the value big-endian, the byte order of the container's words: the shifts run 24, 16, 8,
// 0, so 0x7FFFFFFF is stored as 7F FF FF FF. Nothing checks the range, so offset + 4 must not
// exceed the vector's size.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Position (float3 from constant 0, 3 dwords per vertex), a half2 texcoord from a mini fetch,
// a colour from constant 3 at dword 5.
ShaderContainerSpec ThreeFetches() {
  // Offsets and strides are given in dwords here and come back in bytes: the position's stride of
  // 6 is read as 24, the texcoord's offset of 3 as 12, the colour's offset of 5 and stride of 8 as
  // 20 and 32. The texcoord sets no stride, because a mini fetch inherits one.
  return VertexShaderSpec(
      "vs", {{kUsagePosition, 0, {.constant_index = 0, .format = 57, .stride_dwords = 6}},
             {kUsageTexcoord, 0, {.format = 31, .mini = true, .offset_dwords = 3}},
             {kUsageColor,
              0,
              {.constant_index = 3, .format = 6, .offset_dwords = 5, .stride_dwords = 8}}});
}

TEST(ShaderContainerTest, FetchesNameTheirSlotTypeOffsetAndStride) {
  const std::vector<VertexFetch> fetches = Extract(BuildShaderContainer(ThreeFetches()));
  ASSERT_EQ(fetches.size(), 3u);
  EXPECT_EQ(fetches[0].usage, kUsagePosition);
  // The slot counts down from 95 as the constant index goes up: constant 0 is slot 95 and constant
  // 3, used by the colour, is slot 92.
  EXPECT_EQ(fetches[0].slot, 95);
  EXPECT_EQ(fetches[0].type_index, 2);
  EXPECT_EQ(fetches[0].offset, 0u);
  EXPECT_EQ(fetches[0].stride, 24u);
  EXPECT_EQ(fetches[1].usage, kUsageTexcoord);
  EXPECT_EQ(fetches[1].slot, 95) << "a mini fetch takes the last full fetch's constant";
  EXPECT_EQ(fetches[1].stride, 24u);
  EXPECT_EQ(fetches[1].offset, 12u);
  EXPECT_EQ(fetches[1].type_index, 15);
  EXPECT_EQ(fetches[2].slot, 92);
  EXPECT_EQ(fetches[2].type_index, 4);
  EXPECT_EQ(fetches[2].offset, 20u);
  EXPECT_EQ(fetches[2].stride, 32u);
  // The text form packs the same values: semantic with its index, then s for slot, + for byte
  // offset, t for type index and st for byte stride. Shader registration logs this text, so a
  // change of format also breaks the log check in the shader registration tests.
  EXPECT_EQ(FetchListText(fetches),
            " POSITION0:s95+0/t2/st24 TEXCOORD0:s95+12/t15/st24 COLOR0:s92+20/t4/st32");
}

TEST(ShaderContainerTest, ConstantsAndMiniFetchesGiveTheirSlots) {
  struct Case {
    FetchInstruction first;
    std::uint8_t slot;
    std::uint32_t stride;
  };
  // The expected slot is 95 minus the constant index, kept in eight bits: 95 - 95 is 0, and 95 -
  // 96 is -1, which is stored as 255. The mini fetch has no full fetch to inherit from, so its own
  // constant 7 and stride 9 are ignored and it reports slot 95 with stride 0.
  const Case cases[] = {
      {{.constant_index = 0, .stride_dwords = 4}, 95, 16},
      {{.constant_index = 95, .stride_dwords = 1}, 0, 4},
      {{.constant_index = 96, .stride_dwords = 2}, 255, 8},              // constant 31, selector 3
      {{.constant_index = 7, .mini = true, .stride_dwords = 9}, 95, 0},  // mini before any full
  };
  for (const Case& c : cases) {
    const std::vector<VertexFetch> fetches =
        Extract(BuildShaderContainer(VertexShaderSpec("vs", {{kUsagePosition, 0, c.first}})));
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].slot, c.slot) << c.first.constant_index;
    EXPECT_EQ(fetches[0].stride, c.stride) << c.first.constant_index;
  }
}

TEST(ShaderContainerTest, TheSemanticTableDecidesWhatEachFetchFeeds) {
  // Two table entries for the first fetch: the later one decides. The second fetch repeats the
  // first one's semantic and is left out; a fetch without an entry is left out too.
  ShaderContainerSpec spec;
  spec.vertex_info = true;
  spec.fetches = {{.format = 57}, {.format = 37}, {.format = 36}};
  const std::uint32_t a0 = FetchInstructionAddress(3, 0);
  const std::uint32_t a1 = FetchInstructionAddress(3, 1);
  // A start other than 0 makes the result depend on the start index being honoured when the table
  // is read.
  spec.first_semantic = 2;
  // The second entry turns the first fetch from POSITION0 into NORMAL1. The second fetch then asks
  // for NORMAL1 again and is dropped, and the third has no entry, which leaves one fetch of the
  // three.
  spec.semantics = {SemanticEntry(a0, kUsagePosition, 0), SemanticEntry(a0, kUsageNormal, 1),
                    SemanticEntry(a1, kUsageNormal, 1)};
  const std::vector<VertexFetch> fetches = Extract(BuildShaderContainer(spec));
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].usage, kUsageNormal);
  EXPECT_EQ(fetches[0].usage_index, 1);
  EXPECT_EQ(fetches[0].type_index, 2) << "the first fetch for the semantic wins";
}

TEST(ShaderContainerTest, MalformedContainersGiveNoFetchesAndReadNothingOutside) {
  const std::vector<std::uint8_t> good = BuildShaderContainer(ThreeFetches());
  // Proves that the unbent container gives three fetches, so a lower count below comes from the
  // bend alone.
  ASSERT_EQ(Extract(good).size(), 3u);
  const std::size_t info = shader_tools::kInfoOffset;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> bend;
    std::size_t fetches;
  };
  // The word at byte 24 locates the shader information, which is why 27 bytes are too few: that
  // word ends at byte 28. The information begins with the microcode start and the scan length. An
  // oversized semantic count is limited rather than refused, so all three fetches survive, and
  // losing the final byte costs only the last fetch.
  const Case cases[] = {
      {"bit 0 of byte 3 clear", [](auto& c) { c[3] = 0; }, 0},
      {"wrong magic", [](auto& c) { c[1] = 0x2B; }, 0},
      {"shorter than 28 bytes", [](auto& c) { c.resize(27); }, 0},
      {"no vertex shader information", [](auto& c) { PutWord(c, 24, 0); }, 0},
      {"information past the end", [](auto& c) { PutWord(c, 24, 0xFFFFFFF0); }, 0},
      {"microcode start past the end", [&](auto& c) { PutWord(c, info, 0x7FFFFFFF); }, 0},
      {"microcode start wraps in 32 bits",
       [&](auto& c) {
         // The two words add up to 0x10000000F. In 32 bits that would be 0xF, an offset inside the
         // container, so the bounds check only holds if the sum is made in a wider type.
         PutWord(c, 4, 0xFFFFFFFF);
         PutWord(c, info, 0x10);
       },
       0},
      {"scan length 0", [&](auto& c) { PutWord(c, info + 4, 0); }, 0},
      {"semantic table far outside",
       [&](auto& c) { PutWord(c, info + shader_tools::kInfoFirstSemantic, 0xFFFFFFFF); }, 0},
      {"semantic count above 64 is cut", [&](auto& c) { PutWord(c, info + 28, 0xFFFFFFFF); }, 3},
      {"last fetch instruction cut off", [](auto& c) { c.resize(c.size() - 1); }, 2},
  };
  for (const Case& c : cases) {
    // Each case bends its own copy, so that damage does not carry over into the next one.
    std::vector<std::uint8_t> container = good;
    c.bend(container);
    EXPECT_EQ(Extract(container).size(), c.fetches) << c.what;
  }
}

// Bit n of the result stands for slot n. An empty optional means that the microcode could not be
// read, which differs from 0, a readable shader without texture fetches.
std::optional<std::uint32_t> TextureSlots(const std::vector<std::uint8_t>& container) {
  return ExtractTextureFetchSlots(container.data(), static_cast<std::uint32_t>(container.size()));
}

TEST(ShaderContainerTest, TextureFetchesNameTheSlotsAShaderReads) {
  std::vector<std::uint32_t> thirteen;
  for (std::uint32_t slot = 0; slot < 13; ++slot) thirteen.push_back(slot);
  std::vector<std::uint32_t> every;
  for (std::uint32_t slot = 0; slot < 32; ++slot) every.push_back(slot);
  // A slot named twice sets its bit once, so {5, 31, 5} gives 0x80000020, and slots 0 to 12 give
  // 0x1FFF. With all 32 slots the mask is 0xFFFFFFFF and the optional must still hold a value,
  // since this is a successful read.
  const struct {
    const char* what;
    ShaderContainerSpec spec;
    std::optional<std::uint32_t> slots;
  } cases[] = {
      {"vertex fetches only", ThreeFetches(), 0},
      {"one texture", PixelShaderSpec("ps", {0}), 1u << 0},
      {"a slot named twice, the last slot", PixelShaderSpec("ps", {5, 31, 5}), 1u << 5 | 1u << 31},
      {"thirteen textures over three exec instructions", PixelShaderSpec("ps", thirteen), 0x1FFF},
      {"vertex textures after vertex fetches",
       VertexShaderSpec("vs", {{kUsagePosition, 0, {.format = 57, .stride_dwords = 3}}}, {16, 17}),
       1u << 16 | 1u << 17},
      {"all 32 slots, read from the microcode", PixelShaderSpec("ps", every), 0xFFFFFFFF},
      {"no fetch instructions", PixelShaderSpec("ps"), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextureSlots(BuildShaderContainer(c.spec)), c.slots) << c.what;
  }
  // The vertex fetches before the texture fetches keep their semantics.
  const std::vector<VertexFetch> fetches = Extract(BuildShaderContainer(
      VertexShaderSpec("vs", {{kUsagePosition, 0, {.format = 57, .stride_dwords = 3}}}, thirteen)));
  // The thirteen texture fetches that follow must not be listed as vertex fetches.
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].usage, kUsagePosition);
}

// Microcode that cannot be read whole names no slots (its shader then binds every slot, so that
// garbage loses no texture); one whose control flow is empty reads none.
TEST(ShaderContainerTest, MicrocodeThatCannotBeReadWholeNamesNoSlots) {
  // With a single texture fetch the container ends in 12 bytes of control flow and one 12-byte
  // fetch instruction. The bends below that count back from the end rely on this layout.
  const std::vector<std::uint8_t> good = BuildShaderContainer(PixelShaderSpec("ps", {3}));
  ASSERT_EQ(TextureSlots(good), 1u << 3);
  const std::size_t info = shader_tools::kInfoOffset;
  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> bend;
    std::optional<std::uint32_t> slots;
  } cases[] = {
      {"wrong magic", [](auto& c) { c[0] = 0x11; }, std::nullopt},
      {"shorter than 28 bytes", [](auto& c) { c.resize(27); }, std::nullopt},
      {"no shader information", [](auto& c) { PutWord(c, 24, 0); }, std::nullopt},
      {"information past the end", [](auto& c) { PutWord(c, 24, 0xFFFFFFF0); }, std::nullopt},
      {"microcode start past the end", [&](auto& c) { PutWord(c, info, 0x7FFFFFFF); },
       std::nullopt},
      {"control flow longer than the container", [&](auto& c) { PutWord(c, info + 4, 0x7FFF0); },
       std::nullopt},
      {"the fetch instruction cut off", [](auto& c) { c.resize(c.size() - 1); }, std::nullopt},
      {"an exec instruction running fetches past the end",
       [&](auto& c) {
         // Steps back over the fetch instruction and the control flow, 12 bytes each, to the first
         // control flow word.
         const std::size_t microcode = c.size() - 24;
         // The address is the low 12 bits of that big-endian word: the lower half of byte 2 and
         // the whole of byte 3. The upper half of byte 2 is kept by the OR.
         c[microcode + 2] |= 0x0F;  // the exec's instruction address: 0xFFF
         c[microcode + 3] = 0xFF;
       },
       std::nullopt},
      {"no control flow", [&](auto& c) { PutWord(c, info + 4, 0); }, 0},
      {"a vertex fetch in its place", [](auto& c) { c[c.size() - 9] = 0; }, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> container = good;
    c.bend(container);
    EXPECT_EQ(TextureSlots(container), c.slots) << c.what;
  }
}

TEST(ShaderContainerTest, TheSizeIsTheSumOfBothPartsInSixtyFourBits) {
  // Only the two part sizes, at bytes 4 and 8, are filled in. The function gets no length, so its
  // caller must provide a readable header.
  std::vector<std::uint8_t> header(12, 0);
  PutWord(header, 4, 0xFFFFFFFF);
  PutWord(header, 8, 2);
  // 0xFFFFFFFF + 2 is 0x100000001. A 32-bit sum would give 1 and make a huge container look tiny.
  EXPECT_EQ(ShaderContainerSize(header.data()), 0x100000001ull);
}

}  // namespace
}  // namespace tw::native
