// Host thread helpers.
#pragma once

#include <chrono>

#include "rex/ppc/runtime_services.h"

namespace rex::thread {

void Sleep(std::chrono::microseconds duration);

}  // namespace rex::thread
