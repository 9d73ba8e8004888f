// The fault handler's report of a fault it cannot handle.
#pragma once

namespace rex::crash {

// Writes the fault (with the current guest thread when guest crash info is registered) to the
// console and the log file with write(2) alone, as a signal handler may; the caller then lets
// the process end.
void ReportFatalFault(const void* host_address);

}  // namespace rex::crash
