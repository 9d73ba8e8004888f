// A fault of one ID3D12Device method on the real device, for tests of creation failures.
#pragma once

#include "method_fault.h"

namespace tw::native::testing {

using DeviceFault = rex::test::MethodFault<ID3D12Device>;

}  // namespace tw::native::testing
