#include "standin_shaders.h"

#include <string>

#include "shader_container_builder.h"
#include "standin_d3d.h"

namespace tarnwell_standin {
namespace {

using tw::shader_tools::FetchInstruction;

// Usages (the renderer's semantic numbers) and Xenos vertex fetch formats.
constexpr uint8_t kPosition = 0;
constexpr uint8_t kTexcoord = 5;
constexpr uint8_t kColor = 10;
constexpr uint8_t kFetchFloat3 = 57;
constexpr uint8_t kFetchFloat2 = 37;
constexpr uint8_t kFetchFloat4 = 38;
constexpr uint8_t kFetch8888 = 6;

// PSTextured samples slot 0; VSQuads reads the texture of each of a grid draw's cells.
constexpr StandinShader kShaders[] = {
    {"scene vertex shader", true, "VSTextured", "vs_5_0"},
    {"scene pixel shader", false, "PSTextured", "ps_5_0", false, 1},
    {"colour vertex shader", true, "VSColour", "vs_5_0"},
    {"colour pixel shader", false, "PSColour", "ps_5_0"},
    {"quad vertex shader", true, "VSQuads", "vs_5_0", true, kGridCellsPerDraw},
    {"grid pixel shader", false, "PSGrid", "ps_5_0"},
};

}  // namespace

std::span<const StandinShader> StandinShaders() { return kShaders; }

std::vector<uint8_t> StandinShaderContainer(const StandinShader& shader) {
  using tw::shader_tools::VertexShaderSpec;
  const std::string tag = std::string("Tarnwell stand-in ") + shader.name;
  std::vector<uint32_t> textures;
  for (uint32_t slot = 0; slot < shader.texture_slots; ++slot) textures.push_back(slot);
  if (!shader.vertex) {
    return tw::shader_tools::BuildShaderContainer(tw::shader_tools::PixelShaderSpec(tag, textures));
  }
  // The mesh's stream: float3 position and float2 texcoord, 5 dwords a vertex; the colour
  // stream: float3 position and an 8-8-8-8 colour, 4 dwords; the quads' records: two float4,
  // 8 dwords.
  const std::string entry = shader.entry_point;
  if (entry == "VSQuads") {
    const FetchInstruction rectangle{
        .constant_index = 0, .format = kFetchFloat4, .stride_dwords = 8};
    const FetchInstruction texture_rectangle{
        .format = kFetchFloat4, .mini = true, .offset_dwords = 4};
    return tw::shader_tools::BuildShaderContainer(VertexShaderSpec(
        tag, {{kPosition, 0, rectangle}, {kTexcoord, 0, texture_rectangle}}, textures));
  }
  const bool textured = entry == "VSTextured";
  const FetchInstruction position{
      .constant_index = 0, .format = kFetchFloat3, .stride_dwords = textured ? 5u : 4u};
  const FetchInstruction second{
      .format = textured ? kFetchFloat2 : kFetch8888, .mini = true, .offset_dwords = 3};
  return tw::shader_tools::BuildShaderContainer(VertexShaderSpec(
      tag, {{kPosition, 0, position}, {textured ? kTexcoord : kColor, 0, second}}, textures));
}

}  // namespace tarnwell_standin
