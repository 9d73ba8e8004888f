// Vertex declarations read from guest memory: the packed elements, the input layout with its
// fill-in elements, the modes and the layout key.
#include "native_renderer/vertex_declaration.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest_memory_fixture.h"
#include "native_renderer/format_tables.h"
#include "native_renderer/registry.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kFloat3 = 0x002A23B9;  // type index 2
constexpr std::uint32_t kFloat2 = 0x002C23A5;  // type index 1
constexpr std::uint32_t kHalf2 = 0x002C235F;   // type index 15
constexpr std::uint32_t kHalf4 = 0x001A2360;   // type index 16

// One element before packing, with its fields in the order StoreElement takes them after the
// address.
struct Element {
  std::uint16_t stream;
  std::uint16_t offset;
  std::uint32_t type;
  std::uint8_t usage;
  std::uint8_t usage_index;
};

// Joins name and index into one comparable text: "TEXCOORD" with index 1 gives "TEXCOORD1".
std::string Semantic(const D3D12_INPUT_ELEMENT_DESC& element) {
  return element.SemanticName + std::to_string(element.SemanticIndex);
}

class VertexDeclarationTest : public testing::GuestMemoryTest {
 protected:
  // Writes the elements (and an end marker unless told not to) and registers the declaration.
  const GuestVertexDecl& Register(const std::vector<Element>& elements, bool end_marker = true) {
    // Every registration writes from the start of the same block, so a later one overwrites the
    // elements of an earlier one.
    std::uint32_t address = block_;
    for (const Element& e : elements) {
      StoreElement(address, e.stream, e.offset, e.type, e.usage, e.usage_index);
      address += kGuestVertexElementSize;
    }
    // The marker goes right behind the last element, where reading must stop. With no elements it
    // is the first thing in the block.
    if (end_marker) StoreElement(address, kEndOfElements, 0, 0, 0, 0);
    OnCreateVertexDeclaration(block_, kDeclaration);
    const GuestVertexDecl* declaration = FindVertexDeclaration(kDeclaration);
    EXPECT_NE(declaration, nullptr);
    return *declaration;
  }
  static constexpr std::uint32_t kDeclaration = 0x40FF0000;
};

// With nothing supplied, the layout consists of fill-ins alone, all read from offset 0 of the
// fill-in slot.
TEST_F(VertexDeclarationTest, AnEmptyDeclarationHoldsTheNineFillIns) {
  const GuestVertexDecl& declaration = Register({});
  EXPECT_TRUE(declaration.elements.empty());
  // The key covers the declared elements and not the fill-ins: zero elements mean a hash over zero
  // bytes.
  EXPECT_EQ(declaration.layout_key, XXH3_64bits(nullptr, 0));
  std::vector<std::string> semantics;
  for (const D3D12_INPUT_ELEMENT_DESC& element : declaration.layout) {
    semantics.push_back(Semantic(element));
    EXPECT_EQ(element.InputSlot, kFillInSlot);
    EXPECT_EQ(element.AlignedByteOffset, 0u);
    EXPECT_EQ(element.InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
  }
  EXPECT_EQ(semantics,
            (std::vector<std::string>{"POSITION0", "TEXCOORD0", "TEXCOORD1", "COLOR0", "NORMAL0",
                                      "TANGENT0", "BINORMAL0", "BLENDINDICES0", "BLENDWEIGHT0"}));
  // A fill-in's format depends on its semantic: entry 0, POSITION0, is read as a float and entry
  // 4, NORMAL0, as an unsigned integer.
  EXPECT_EQ(declaration.layout[0].Format, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(declaration.layout[4].Format, DXGI_FORMAT_R32_UINT);
}

TEST_F(VertexDeclarationTest, ElementsEnterTheLayoutOnceAndOnlyFromStreamsZeroAndOne) {
  const GuestVertexDecl& declaration = Register({
      {0, 0, kFloat3, kUsagePosition, 0},
      {0, 12, kFloat2, kUsagePosition, 0},  // the same semantic again: the first one wins
      {2, 0, kFloat2, kUsageTexcoord, 2},   // stream 2: never bound
      {1, 4, kFloat2, kUsageTexcoord, 0},
      {0, 20, 0x12345678, kUsageColor, 0},  // no host format
      {0, 24, kFloat2, 14, 0},              // usage above 13
  });
  // The element list keeps all six entries as declared. Only the layout filters them, so the
  // checks below can index the duplicate, the stream 2 entry and the unknown type.
  ASSERT_EQ(declaration.elements.size(), 6u);
  EXPECT_EQ(declaration.elements[1].offset(), 12);
  EXPECT_EQ(declaration.elements[2].stream(), 2);
  EXPECT_EQ(declaration.elements[4].type_index(), 17);
  // A packed element takes 8 bytes, so the hash runs over 48 bytes here.
  EXPECT_EQ(declaration.layout_key, XXH3_64bits(declaration.elements.data(), 6 * 8))
      << "every element is in the key, those left out of the layout too";
  ASSERT_GE(declaration.layout.size(), 2u);
  EXPECT_EQ(Semantic(declaration.layout[0]), "POSITION0");
  EXPECT_EQ(declaration.layout[0].Format, DXGI_FORMAT_R32G32B32_FLOAT);
  EXPECT_EQ(declaration.layout[0].AlignedByteOffset, 0u);
  EXPECT_EQ(Semantic(declaration.layout[1]), "TEXCOORD0");
  EXPECT_EQ(declaration.layout[1].InputSlot, 1u);
  EXPECT_EQ(declaration.layout[1].AlignedByteOffset, 4u);
  // The seven fill-ins the declaration does not supply follow (COLOR0 had no host format).
  EXPECT_EQ(declaration.layout.size(), 2u + 7u);
  // A supplied semantic must not return as a fill-in, or the layout would name it twice.
  for (std::size_t i = 2; i < declaration.layout.size(); ++i) {
    EXPECT_EQ(declaration.layout[i].InputSlot, kFillInSlot);
    EXPECT_NE(Semantic(declaration.layout[i]), "POSITION0");
    EXPECT_NE(Semantic(declaration.layout[i]), "TEXCOORD0");
  }
  // Fill-ins keep their order and skip what is supplied: without POSITION0 and TEXCOORD0,
  // TEXCOORD1 comes first. TEXCOORD2 from stream 2 is none of the nine, so it is in the layout
  // nowhere.
  EXPECT_EQ(Semantic(declaration.layout[2]), "TEXCOORD1");
  EXPECT_EQ(Semantic(declaration.layout[3]), "COLOR0");
}

// The cap bounds the read when no marker ends the list. Usage indices run from 0 to 39, so the
// last one kept, 31, shows that the first 32 were taken.
TEST_F(VertexDeclarationTest, FortyElementsWithoutAnEndMarkerAreReadAsThirtyTwo) {
  std::vector<Element> elements;
  for (std::uint8_t i = 0; i < 40; ++i) elements.push_back({0, 0, kFloat2, kUsageTexcoord, i});
  const GuestVertexDecl& declaration = Register(elements, false);
  EXPECT_EQ(declaration.elements.size(), 32u);
  EXPECT_EQ(declaration.elements.back().usage_index(), 31);
}

// Bit n of texcoord_swap stands for TEXCOORDn with a 16-bit type: index 3 gives 0x8, indices 0 and
// 5 give 0x1 | 0x20 = 0x21. In normal_mode a kHalf2 normal gives 21 and a kHalf4 tangent 20. A
// kHalf2 normal followed by a kHalf4 binormal gives 20.
TEST_F(VertexDeclarationTest, SixteenBitTexcoordsAndNormalsSetTheModes) {
  struct Case {
    std::vector<Element> elements;
    std::uint32_t texcoord_swap;
    std::uint32_t normal_mode;
  };
  const Case cases[] = {
      {{{0, 0, kHalf2, kUsageTexcoord, 3}}, 0x8, 0},
      {{{0, 0, kFloat2, kUsageTexcoord, 3}}, 0, 0},
      {{{0, 0, kHalf4, kUsageTexcoord, 0}, {0, 8, kHalf2, kUsageTexcoord, 5}}, 0x21, 0},
      // Index 40 has no bit in the mask.
      {{{0, 0, kHalf2, kUsageTexcoord, 40}}, 0, 0},
      {{{0, 0, kHalf2, kUsageNormal, 0}}, 0, 21},
      {{{0, 0, kHalf4, kUsageTangent, 0}}, 0, 20},
      {{{0, 0, kHalf2, kUsageNormal, 0}, {0, 4, kHalf4, kUsageBinormal, 0}}, 0, 20},
      // A duplicate that stays out of the layout sets nothing.
      {{{0, 0, kFloat3, kUsageNormal, 0}, {0, 12, kHalf2, kUsageNormal, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    // All cases register at the same address, so the registry is emptied first and no case
    // replaces the record of the one before.
    testing::ClearRegistry();
    const GuestVertexDecl& declaration = Register(c.elements);
    EXPECT_EQ(declaration.texcoord_swap, c.texcoord_swap) << declaration.elements.size();
    EXPECT_EQ(declaration.normal_mode, c.normal_mode) << declaration.elements.size();
    // No case has a blend element, so this mode must stay 0 whatever the other two become.
    EXPECT_EQ(declaration.blend_mode, 0u);
  }
}

TEST_F(VertexDeclarationTest, ARegistrationAtTheSameAddressRetiresTheOlderRecord) {
  const GuestVertexDecl* first = &Register({{0, 0, kFloat3, kUsagePosition, 0}});
  const GuestVertexDecl* second = &Register({});
  EXPECT_NE(first, second);
  // The replaced record waits in the retired list instead of being freed at once, which is also
  // why the two pointers above must differ.
  EXPECT_EQ(TakeRetiredRecords().vertex_decls.size(), 1u);
  // A source address of 0 registers nothing. For a declaration address of 0 the test asks no more
  // than that the call returns.
  OnCreateVertexDeclaration(0, kDeclaration + 0x100);
  OnCreateVertexDeclaration(block_, 0);
  EXPECT_EQ(FindVertexDeclaration(kDeclaration + 0x100), nullptr);
}

}  // namespace
}  // namespace tw::native
