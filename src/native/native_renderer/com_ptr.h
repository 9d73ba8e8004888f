// Owning references to Direct3D 12 objects: DirectX-Headers' ComPtr, which releases its object
// when it is destroyed or reassigned and leaves a moved-from reference empty.
#pragma once

// clang-format off
#include "rex/ui/d3d12/d3d12_api.h"
#include <wsl/wrladapter.h>
// clang-format on

namespace tw::native {

using Microsoft::WRL::ComPtr;

}  // namespace tw::native
