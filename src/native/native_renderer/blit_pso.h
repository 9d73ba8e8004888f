#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

void BlitPso(std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode);

}  // namespace tw::native
