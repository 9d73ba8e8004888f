// The text of a message blob (serializer or compiler errors): up to its first zero byte, "?"
// when there is no blob.
#pragma once

#include <cstring>
#include <string_view>

#include "com_ptr.h"

namespace tw::native {

inline std::string_view BlobText(ID3DBlob* blob) {
  if (!blob || !blob->GetBufferPointer()) return "?";
  const char* text = static_cast<const char*>(blob->GetBufferPointer());
  return std::string_view(text, strnlen(text, blob->GetBufferSize()));
}

}  // namespace tw::native
