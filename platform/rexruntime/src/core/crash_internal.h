// The fault handler's report of a fault it cannot handle.
#pragma once

namespace rex::crash {

// Logs the fault (with the current guest thread when guest crash info is registered) and
// flushes the logs; the caller then lets the process end.
void ReportFatalFault(const void* host_address);

}  // namespace rex::crash
