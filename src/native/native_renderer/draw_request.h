// The draw record that the draw entries hand to ExecuteDraw: what the game's draw call asked for.
#pragma once

#include <cstdint>

namespace tw::native {

struct DrawRequest {
  std::uint32_t primitive = 0;  // guest primitive type
  bool indexed = false;
  std::int32_t base_vertex = 0;
  std::uint32_t start_index = 0;
  std::uint32_t count = 0;  // vertices, or indices when indexed
  std::uint32_t start_vertex = 0;
  std::uint32_t user_data = 0;  // guest address of user-pointer vertex data; 0 for buffer draws
  std::uint32_t user_stride = 0;
};

}  // namespace tw::native
