// Builds the game's compiled shader containers (big-endian), as the game hands them to its
// shader creation: a first part with the header and the shader information (where the
// microcode starts and how long its control flow is; for vertex shaders also the semantic
// table); a second part with the microcode, whose control-flow instructions run the vertex
// fetch instructions, then the texture fetch instructions. The guest stand-in, the tests and the
// native shader cache writer build their containers here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::shader_tools {

// Container header offsets (the two parts' sizes, the vertex shader information).
inline constexpr std::uint32_t kFirstPartSizeOffset = 4;
inline constexpr std::uint32_t kSecondPartSizeOffset = 8;
inline constexpr std::uint32_t kInfoOffsetField = 24;
// The shader information follows the 32-byte header.
inline constexpr std::uint32_t kInfoOffset = 32;
// Offsets in the shader information.
inline constexpr std::uint32_t kInfoMicrocodeOffset = 0;
inline constexpr std::uint32_t kInfoScanLength = 4;
inline constexpr std::uint32_t kInfoFirstSemantic = 24;
inline constexpr std::uint32_t kInfoSemanticCount = 28;
inline constexpr std::uint32_t kInfoSemanticTable = 36;

// One vertex fetch instruction.
struct FetchInstruction {
  std::uint32_t constant_index = 0;  // 0 to 95 (fetch slot 95 - index); 96: no slot
  std::uint8_t format = 0;           // Xenos vertex fetch format, 6 bits
  bool is_signed = false;
  bool integer = false;
  bool mini = false;                // takes constant and stride of the last full fetch
  std::uint32_t offset_dwords = 0;  // 23 bits
  std::uint32_t stride_dwords = 0;  // 8 bits
};

// A semantic table entry: the fetch instruction's address (in 12-byte units from the microcode
// start), the usage and the usage index.
std::uint32_t SemanticEntry(std::uint32_t instruction, std::uint8_t usage,
                            std::uint8_t usage_index);

struct ShaderContainerSpec {
  // Bytes placed in the first part: containers of the same shape differ by it.
  std::string tag;
  // A vertex shader: the fourth byte's bit 0 and the semantic table.
  bool vertex_info = false;
  // Raw semantic table entries, in table order; with the first index, where the used range
  // starts.
  std::vector<std::uint32_t> semantics;
  std::uint32_t first_semantic = 0;
  // The vertex fetch instructions, run in order by exec instructions.
  std::vector<FetchInstruction> fetches;
  // Texture fetch instructions after them, each naming its fetch slot (0 to 31).
  std::vector<std::uint32_t> texture_fetches;
};

// The address of fetch i of a spec with fetch_count fetch instructions of both kinds (for its
// semantic entries).
std::uint32_t FetchInstructionAddress(std::size_t fetch_count, std::size_t i);

// The container's bytes.
std::vector<std::uint8_t> BuildShaderContainer(const ShaderContainerSpec& spec);

// A vertex shader whose fetches feed the semantics, one (usage, usage index) per fetch.
struct SemanticFetch {
  std::uint8_t usage;
  std::uint8_t usage_index;
  FetchInstruction fetch;
};
ShaderContainerSpec VertexShaderSpec(const std::string& tag,
                                     const std::vector<SemanticFetch>& fetches,
                                     const std::vector<std::uint32_t>& texture_fetches = {});
ShaderContainerSpec PixelShaderSpec(const std::string& tag,
                                    const std::vector<std::uint32_t>& texture_fetches = {});

}  // namespace tw::shader_tools
