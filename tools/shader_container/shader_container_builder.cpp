/*
 * Turns a shader description into a container's bytes. The spec functions fill in a
 * ShaderContainerSpec, and BuildShaderContainer lays out its microcode and first part separately,
 * then joins them once both sizes are known. Fetch addresses depend on how many control-flow rows
 * come first, so the semantic entries and the exec instructions both take them from
 * FetchInstructionAddress, which keeps the two in agreement.
 */
#include "shader_container_builder.h"

#include <algorithm>

namespace tw::shader_tools {
namespace {

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kInstructionSize = 12;
// One exec instruction runs at most six instructions whose sequence bits can mark a fetch.
constexpr std::size_t kFetchesPerExec = 6;
constexpr std::uint32_t kExecOpcode = 1;
// The fetch opcode of a texture fetch (a vertex fetch's is 0).
constexpr std::uint8_t kTextureFetchOpcode = 1;

// Stores the word high byte first and grows the buffer as needed. New bytes are zero, so a write
// past the end leaves a zeroed gap, which the shader information relies on for fields not set.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  bytes[offset] = static_cast<std::uint8_t>(value >> 24);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

// A shader without fetch instructions still has one exec instruction (running none), as every
// compiled shader's control flow has.
std::size_t ExecCount(std::size_t fetch_count) {
  // Rounds up: 6 fetches need one exec instruction, 7 need two, and 0 still gives one.
  return std::max<std::size_t>(1, (fetch_count + kFetchesPerExec - 1) / kFetchesPerExec);
}

// Control-flow instructions come two to a 12-byte row.
std::size_t ControlFlowRows(std::size_t fetch_count) { return (ExecCount(fetch_count) + 1) / 2; }

// The 48-bit exec instruction running count fetches from the address: the low word and the high
// half-word.
struct ControlFlow {
  std::uint32_t low;
  std::uint16_t high;
};
ControlFlow Exec(std::uint32_t address, std::uint32_t count) {
  std::uint32_t sequence = 0;
  // Each instruction has two sequence bits, and the lower one marks a fetch. Three fetches give
  // 0b010101, so address 1 with count 3 makes the low word 0x00153001.
  for (std::uint32_t k = 0; k < count; ++k) sequence |= 1u << (2 * k);
  return {(address & 0xFFF) | (count & 7) << 12 | sequence << 16,
          static_cast<std::uint16_t>(kExecOpcode << 12)};
}

void PutFetch(std::vector<std::uint8_t>& bytes, std::size_t offset, const FetchInstruction& f) {
  if (bytes.size() < offset + kInstructionSize) bytes.resize(offset + kInstructionSize);
  std::uint8_t* p = bytes.data() + offset;
  // Index = constant x 3 + selector; 96, the first index without a slot, is constant 31,
  // selector 3.
  const bool no_slot = f.constant_index >= 96;
  // Index 95 gives constant 31, selector 2. A remainder never reaches 3, so selector 3 with
  // constant 31 stays distinct from the indices 0 to 95.
  const std::uint32_t constant = no_slot ? 31 : f.constant_index / 3;
  const std::uint32_t selector = no_slot ? 3 : f.constant_index % 3;
  // The 5-bit constant is split across two bytes: its top bit goes here, below the selector, and
  // its low four bits into the upper half of the next byte. Index 50 is constant 16, selector 2,
  // giving 0x05 and 0x00.
  p[0] = static_cast<std::uint8_t>(((constant >> 4) & 1) | selector << 1);
  p[1] = static_cast<std::uint8_t>((constant & 0xF) << 4);
  p[2] = 0;
  p[3] = 0;  // opcode 0: vertex fetch
  p[4] = f.mini ? 0x40 : 0;
  p[5] = f.format & 0x3F;
  p[6] = static_cast<std::uint8_t>((f.is_signed ? 0x10 : 0) | (f.integer ? 0x20 : 0));
  p[7] = 0;
  // The 23-bit offset is stored high byte first; the mask drops higher bits and leaves this byte's
  // top bit clear.
  p[8] = static_cast<std::uint8_t>((f.offset_dwords >> 16) & 0x7F);
  p[9] = static_cast<std::uint8_t>(f.offset_dwords >> 8);
  p[10] = static_cast<std::uint8_t>(f.offset_dwords);
  p[11] = static_cast<std::uint8_t>(f.stride_dwords);
}

void PutTextureFetch(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t slot) {
  if (bytes.size() < offset + kInstructionSize) bytes.resize(offset + kInstructionSize);
  std::uint8_t* p = bytes.data() + offset;
  std::fill(p, p + kInstructionSize, 0);
  // The slot is split like the vertex fetch constant, but with no selector: slot 17 gives 0x01 and
  // 0x10.
  p[0] = static_cast<std::uint8_t>((slot >> 4) & 1);
  p[1] = static_cast<std::uint8_t>((slot & 0xF) << 4);
  p[3] = kTextureFetchOpcode;
}

}  // namespace

std::uint32_t SemanticEntry(std::uint32_t instruction, std::uint8_t usage,
                            std::uint8_t usage_index) {
  // Address in bits 0 to 11, usage in 12 to 15, usage index in 16 to 19; wider values are cut.
  // Address 3, usage 5, index 1 give 0x15003.
  return (instruction & 0xFFF) | (usage & 0xFu) << 12 | (usage_index & 0xFu) << 16;
}

std::uint32_t FetchInstructionAddress(std::size_t fetch_count, std::size_t i) {
  // A control-flow row is as long as a fetch instruction, so rows and fetches count in the same
  // unit. With 13 fetches there are three exec instructions in two rows, and fetch 0 is at address
  // 2.
  return static_cast<std::uint32_t>(ControlFlowRows(fetch_count) + i);
}

std::vector<std::uint8_t> BuildShaderContainer(const ShaderContainerSpec& spec) {
  std::vector<std::uint8_t> first(kHeaderSize, 0);
  first[0] = 0x10;
  first[1] = 0x2A;
  first[2] = 0x11;
  first[3] = spec.vertex_info ? 0x01 : 0x00;
  std::vector<std::uint8_t> microcode;
  const std::size_t vertex_fetches = spec.fetches.size();
  const std::size_t fetch_count = vertex_fetches + spec.texture_fetches.size();
  const std::size_t rows = ControlFlowRows(fetch_count);
  microcode.assign((rows + fetch_count) * kInstructionSize, 0);
  // Without fetches this runs once with a count of 0, giving an exec instruction that runs
  // nothing.
  for (std::size_t e = 0; e < ExecCount(fetch_count); ++e) {
    const std::size_t first_fetch = e * kFetchesPerExec;
    const auto count =
        static_cast<std::uint32_t>(std::min(kFetchesPerExec, fetch_count - first_fetch));
    const ControlFlow cf = Exec(FetchInstructionAddress(fetch_count, first_fetch), count);
    const std::size_t row = (e / 2) * kInstructionSize;
    if (e % 2 == 0) {
      PutWord(microcode, row, cf.low);
      PutWord(microcode, row + 4, cf.high);
    } else {
      // The second instruction of a row starts in the middle of its second word, whose lower half
      // already holds the first one's high half-word. That half is read back and kept, so the even
      // instruction must be written first. With 7 fetches the second has low word 0x00011007, and
      // this word becomes 0x10071000.
      const std::uint32_t w1 = (microcode[row + 6] << 8 | microcode[row + 7]) | cf.low << 16;
      PutWord(microcode, row + 4, w1);
      PutWord(microcode, row + 8, cf.low >> 16 | std::uint32_t{cf.high} << 16);
    }
  }
  for (std::size_t i = 0; i < vertex_fetches; ++i) {
    PutFetch(microcode, (rows + i) * kInstructionSize, spec.fetches[i]);
  }
  for (std::size_t i = 0; i < spec.texture_fetches.size(); ++i) {
    // Texture fetches come after the vertex fetches, in the order the exec instructions count
    // them.
    PutTextureFetch(microcode, (rows + vertex_fetches + i) * kInstructionSize,
                    spec.texture_fetches[i]);
  }
  PutWord(first, kInfoOffsetField, kInfoOffset);
  PutWord(first, kInfoOffset + kInfoMicrocodeOffset, 0);
  // Covers the control-flow rows alone, in bytes, not the fetches behind them.
  PutWord(first, kInfoOffset + kInfoScanLength,
          static_cast<std::uint32_t>(rows * kInstructionSize));
  PutWord(first, kInfoOffset + kInfoFirstSemantic, spec.first_semantic);
  PutWord(first, kInfoOffset + kInfoSemanticCount,
          static_cast<std::uint32_t>(spec.semantics.size()));
  for (std::size_t k = 0; k < spec.semantics.size(); ++k) {
    // The table is written from first_semantic on, and the skipped entries are left zero. With
    // first_semantic 2, the first entry lands at 32 + 36 + 8 = 76.
    PutWord(first, kInfoOffset + kInfoSemanticTable + 4 * (spec.first_semantic + k),
            spec.semantics[k]);
  }
  // The tag must follow the last PutWord that can grow this part, and precede the size below,
  // which counts it. The microcode is appended only after both sizes are stored, or the first size
  // would include it.
  first.insert(first.end(), spec.tag.begin(), spec.tag.end());
  PutWord(first, kFirstPartSizeOffset, static_cast<std::uint32_t>(first.size()));
  PutWord(first, kSecondPartSizeOffset, static_cast<std::uint32_t>(microcode.size()));
  first.insert(first.end(), microcode.begin(), microcode.end());
  return first;
}

ShaderContainerSpec VertexShaderSpec(const std::string& tag,
                                     const std::vector<SemanticFetch>& fetches,
                                     const std::vector<std::uint32_t>& texture_fetches) {
  ShaderContainerSpec spec;
  spec.tag = tag;
  spec.vertex_info = true;
  spec.texture_fetches = texture_fetches;
  // Texture fetches count too, since they can add a control-flow row and move the vertex fetches:
  // 12 vertex fetches start at address 1, but one texture fetch more moves them to 2.
  const std::size_t fetch_count = fetches.size() + texture_fetches.size();
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    spec.fetches.push_back(fetches[i].fetch);
    spec.semantics.push_back(SemanticEntry(FetchInstructionAddress(fetch_count, i),
                                           fetches[i].usage, fetches[i].usage_index));
  }
  return spec;
}

ShaderContainerSpec PixelShaderSpec(const std::string& tag,
                                    const std::vector<std::uint32_t>& texture_fetches) {
  // vertex_info stays false and the semantics empty, so the container's fourth byte is 0 and its
  // semantic count is 0.
  ShaderContainerSpec spec;
  spec.tag = tag;
  spec.texture_fetches = texture_fetches;
  return spec;
}

}  // namespace tw::shader_tools
