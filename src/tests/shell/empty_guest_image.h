// A guest module with no functions at all: the runtime can be set up and the
// stand-in executable loaded, but its entry point leads nowhere.
#pragma once

#include "rex/ppc/function.h"

namespace shell_test {

inline const PPCFuncMapping kNoFunctions[] = {{0, 0, nullptr}};
inline const rex::PPCImageInfo kEmptyImage = {0x821F0000,   0x71C2C8, 0x82000000, 0x2320000,
                                              kNoFunctions, false,    nullptr,    {}};

}  // namespace shell_test
