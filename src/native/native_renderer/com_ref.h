// One owned reference of a COM object (a Direct3D 12 resource, heap, pipeline state...): released
// when the owner is destroyed or reset, handed on by moving.
#pragma once

#include <memory>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};

template <typename T>
using ComRef = std::unique_ptr<T, ComRelease>;

}  // namespace tw::native
