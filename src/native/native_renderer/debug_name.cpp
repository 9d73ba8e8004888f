/*
 * Widens a name byte by byte for SetName, casting through unsigned char so that bytes above 127
 * are not sign-extended.
 */
#include "debug_name.h"

#include <string>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

void SetDebugName(ID3D12Object* object, std::string_view name) {
  if (!object) return;
  std::wstring wide;
  wide.reserve(name.size());
  for (char c : name) wide.push_back(static_cast<unsigned char>(c));
  object->SetName(wide.c_str());
}

}  // namespace tw::native
