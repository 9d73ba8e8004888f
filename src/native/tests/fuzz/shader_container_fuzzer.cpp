// Feeds arbitrary bytes to the shader container reader as a vertex shader container: its size
// from the header, its fetch list and the list's log text, and the texture fetch slots it reads.
#include <cstdint>
#include <cstdlib>

#include "native_renderer/shader_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFF) return 0;
  if (size >= tw::native::kShaderContainerHeaderSize) tw::native::ShaderContainerSize(data);
  const std::vector<tw::native::VertexFetch> fetches =
      tw::native::ExtractVertexFetches(data, static_cast<std::uint32_t>(size));
  // At most one fetch for each usage and usage index, as the extraction promises.
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    for (std::size_t j = i + 1; j < fetches.size(); ++j) {
      if (fetches[i].usage == fetches[j].usage &&
          fetches[i].usage_index == fetches[j].usage_index) {
        std::abort();
      }
    }
  }
  tw::native::ExtractTextureFetchSlots(data, static_cast<std::uint32_t>(size));
  return tw::native::FetchListText(fetches).size() == 1 ? 1 : 0;
}
