// The user's temporary folder and the update's files in it.
#pragma once

#include <string>

namespace launcher {

// The folder the system reports for temporary files, with its trailing
// separator; empty when the system cannot say.
std::wstring TemporaryFolder();

}  // namespace launcher
