// The platform's DXGI as a library: the handle that LoadLibraryW and GetModuleHandleW give for
// "dxgi.dll", and its exports by name.
#pragma once

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::ui::d3d12 {

HMODULE DxgiModule();
// CreateDXGIFactory1 for that name; null for any other.
FARPROC DxgiExport(const char* name);

}  // namespace rex::ui::d3d12
