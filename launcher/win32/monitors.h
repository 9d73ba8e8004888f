// The machine's display monitors for the `monitor` setting's options.
#pragma once

#include <vector>

#include "core/settings_schema.h"

namespace launcher {

// Every display monitor of the desktop, in enumeration order.
std::vector<MonitorEntry> EnumerateMonitors();

// Makes MonitorChoices list this machine's monitors.
void InstallMonitorSource();

}  // namespace launcher
