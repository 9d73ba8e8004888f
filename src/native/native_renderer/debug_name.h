// Debug names of Direct3D 12 objects, as graphics debuggers and the debug layer show them.
#pragma once

#include <string_view>

struct ID3D12Object;

namespace tw::native {

// Gives the object the name (ASCII, each character widened); nothing for a null object.
void SetDebugName(ID3D12Object* object, std::string_view name);

}  // namespace tw::native
