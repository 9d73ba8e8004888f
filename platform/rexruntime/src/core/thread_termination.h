// How kernel calls end a guest thread once the title terminates.
#pragma once

namespace rex::system {

// Thrown by a blocking kernel export after TerminateTitle; the thread's body catches it and
// the thread ends as if its function had returned.
struct ThreadTerminated {};

}  // namespace rex::system
