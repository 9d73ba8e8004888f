#include "shader_container.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "format_tables.h"

namespace tw::native {
namespace {

constexpr std::uint8_t kContainerMagic[3] = {0x10, 0x2A, 0x11};
// Offsets in the shader information: where the microcode starts and how much of it is control
// flow, then (vertex shaders) the semantic table.
constexpr std::uint64_t kInfoMicrocodeOffset = 0;
constexpr std::uint64_t kInfoScanLength = 4;
constexpr std::uint64_t kInfoFirstSemantic = 24;
constexpr std::uint64_t kInfoSemanticCount = 28;
constexpr std::uint64_t kInfoSemanticTable = 36;
constexpr std::uint32_t kMaxSemantics = 64;
// Control-flow instructions come in pairs of 48 bits; fetch instructions are 12 bytes.
constexpr std::uint64_t kInstructionSize = 12;
// Fetch constants of index 96 and above have no slot.
constexpr std::uint32_t kNoSlotConstant = 96;

// Reads of one container: every field beyond its size reads as 0.
class ContainerBytes {
 public:
  ContainerBytes(const std::uint8_t* bytes, std::uint32_t size) : bytes_(bytes), size_(size) {}
  std::uint32_t size() const { return size_; }
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  std::uint32_t Word(std::uint64_t offset) const {
    if (!Holds(offset, 4)) return 0;
    const std::uint8_t* p = bytes_ + offset;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  const std::uint8_t* At(std::uint64_t offset) const { return bytes_ + offset; }

 private:
  const std::uint8_t* bytes_;
  std::uint32_t size_;
};

struct Semantic {
  std::uint8_t usage;
  std::uint8_t usage_index;
};

bool IsExecInstruction(std::uint32_t opcode) {
  return (opcode >= 1 && opcode <= 6) || opcode == 13 || opcode == 14;
}

// Runs `visit` (instruction index, its 12 bytes) on every fetch instruction that the exec
// instructions of the control-flow range run, in order. False when part of the range, or a
// fetch it runs, lies beyond the container (such a fetch is not visited).
template <typename Visit>
bool WalkFetchInstructions(const ContainerBytes& container, std::uint64_t microcode,
                           std::uint32_t scan_length, Visit&& visit) {
  bool inside = true;
  const auto exec = [&](std::uint32_t low) {
    const std::uint32_t address = low & 0xFFF;
    const std::uint32_t count = (low >> 12) & 7;
    const std::uint32_t sequence = (low >> 16) & 0x555;
    for (std::uint32_t k = 0; k < count; ++k) {
      if ((sequence & (1u << (2 * k))) == 0) continue;
      const std::uint32_t instruction = address + k;
      const std::uint64_t offset = microcode + kInstructionSize * instruction;
      if (!container.Holds(offset, kInstructionSize)) {
        inside = false;
        return;
      }
      visit(instruction, container.At(offset));
    }
  };
  std::uint64_t t = 0;
  for (; t + kInstructionSize <= scan_length && container.Holds(microcode + t, kInstructionSize);
       t += kInstructionSize) {
    const std::uint32_t w0 = container.Word(microcode + t);
    const std::uint32_t w1 = container.Word(microcode + t + 4);
    const std::uint32_t w2 = container.Word(microcode + t + 8);
    const std::uint32_t lows[2] = {w0, w1 >> 16 | w2 << 16};
    const std::uint32_t highs[2] = {w1 & 0xFFFF, w2 >> 16};
    for (int i = 0; i < 2; ++i) {
      if (IsExecInstruction((highs[i] >> 12) & 0xF)) exec(lows[i]);
    }
  }
  return inside && t + kInstructionSize > scan_length;
}

// Whether the container starts with the magic of a compiled shader (the vertex shader's bit of
// the fourth byte aside).
bool HasMagic(const std::uint8_t* data, std::uint32_t size) {
  return size >= 4 && data[0] == kContainerMagic[0] && data[1] == kContainerMagic[1] &&
         data[2] == kContainerMagic[2];
}

// A vertex fetch instruction has fetch opcode 0; the other fetch instructions sample textures.
bool IsVertexFetch(const std::uint8_t* f) { return (f[3] & 0x1F) == 0; }

// The fetch list of a vertex shader, one fetch per (usage, usage index), the first one found
// winning; a mini fetch takes the constant and stride of the last full fetch.
struct VertexFetchList {
  explicit VertexFetchList(const std::unordered_map<std::uint32_t, Semantic>& semantics)
      : semantics(semantics) {}

  const std::unordered_map<std::uint32_t, Semantic>& semantics;
  std::uint32_t constant_index = 0;  // of the last full fetch
  std::uint32_t stride = 0;
  std::vector<VertexFetch> fetches;

  bool Listed(const Semantic& semantic) const {
    for (const VertexFetch& fetch : fetches) {
      if (fetch.usage == semantic.usage && fetch.usage_index == semantic.usage_index) return true;
    }
    return false;
  }

  void Add(std::uint32_t instruction, const std::uint8_t* f) {
    if ((f[4] & 0x40) == 0) {  // a full fetch names its constant and stride
      constant_index = ((f[0] & 1u) << 4 | f[1] >> 4) * 3 + ((f[0] >> 1) & 3u);
      stride = f[11];
    }
    const auto found = semantics.find(instruction);
    if (found == semantics.end() || Listed(found->second)) return;
    VertexFetch fetch{};
    fetch.usage = found->second.usage;
    fetch.usage_index = found->second.usage_index;
    fetch.slot = static_cast<std::uint8_t>(
        constant_index >= kNoSlotConstant ? 255 : kNoSlotConstant - 1 - constant_index);
    fetch.type_index =
        FetchFormatToVertexType(f[5] & 0x3Fu, (f[6] & 0x10) != 0, (f[6] & 0x20) != 0);
    fetch.offset = ((f[8] & 0x7Fu) << 16 | std::uint32_t{f[9]} << 8 | f[10]) * 4;
    fetch.stride = stride * 4;
    fetches.push_back(fetch);
  }
};

}  // namespace

std::uint64_t ShaderContainerSize(const std::uint8_t* header) {
  const ContainerBytes bytes(header, kShaderContainerHeaderSize);
  return std::uint64_t{bytes.Word(4)} + bytes.Word(8);
}

std::vector<VertexFetch> ExtractVertexFetches(const std::uint8_t* data, std::uint32_t size) {
  const ContainerBytes container(data, size);
  if (size < 28 || !HasMagic(data, size) || (data[3] & 1) == 0) return {};
  const std::uint64_t info = container.Word(24);
  if (info == 0 || !container.Holds(info, kInfoSemanticTable)) return {};
  const std::uint32_t first_part_size = container.Word(4);
  const std::uint32_t microcode_offset = container.Word(info + kInfoMicrocodeOffset);
  const std::uint32_t scan_length = container.Word(info + kInfoScanLength);
  const std::uint32_t first_semantic = container.Word(info + kInfoFirstSemantic);
  const std::uint32_t semantic_count =
      std::min(container.Word(info + kInfoSemanticCount), kMaxSemantics);

  std::unordered_map<std::uint32_t, Semantic> semantics;
  for (std::uint32_t k = 0; k < semantic_count; ++k) {
    const std::uint32_t entry =
        container.Word(info + kInfoSemanticTable + 4 * (std::uint64_t{first_semantic} + k));
    semantics[entry & 0xFFF] = {static_cast<std::uint8_t>((entry >> 12) & 0xF),
                                static_cast<std::uint8_t>((entry >> 16) & 0xF)};
  }

  const std::uint64_t microcode = std::uint64_t{first_part_size} + microcode_offset;
  if (microcode >= size) return {};
  VertexFetchList list(semantics);
  WalkFetchInstructions(container, microcode, scan_length,
                        [&](std::uint32_t instruction, const std::uint8_t* f) {
                          if (IsVertexFetch(f)) list.Add(instruction, f);
                        });
  return std::move(list.fetches);
}

std::optional<std::uint32_t> ExtractTextureFetchSlots(const std::uint8_t* data,
                                                      std::uint32_t size) {
  const ContainerBytes container(data, size);
  if (size < 28 || !HasMagic(data, size)) return std::nullopt;
  const std::uint64_t info = container.Word(24);
  if (info == 0 || !container.Holds(info, kInfoScanLength + 4)) return std::nullopt;
  const std::uint64_t microcode =
      std::uint64_t{container.Word(4)} + container.Word(info + kInfoMicrocodeOffset);
  if (microcode >= size) return std::nullopt;
  std::uint32_t slots = 0;
  const bool whole =
      WalkFetchInstructions(container, microcode, container.Word(info + kInfoScanLength),
                            [&](std::uint32_t, const std::uint8_t* f) {
                              if (!IsVertexFetch(f)) slots |= 1u << ((f[0] & 1u) << 4 | f[1] >> 4);
                            });
  if (!whole) return std::nullopt;
  return slots;
}

std::string FetchListText(const std::vector<VertexFetch>& fetches) {
  std::string text;
  for (const VertexFetch& fetch : fetches) {
    const char* name = UsageName(fetch.usage);
    fmt::format_to(std::back_inserter(text), " {}{}:s{}+{}/t{}/st{}", name ? name : "?",
                   fetch.usage_index, fetch.slot, fetch.offset, fetch.type_index, fetch.stride);
  }
  return text;
}

}  // namespace tw::native
