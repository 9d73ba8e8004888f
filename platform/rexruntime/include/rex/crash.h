// Crash reporting: where a crash report of the process goes.
#pragma once

#include <string_view>

namespace rex::crash {

// Records the name crash reports use; they are log lines, so they go where the logs go.
void Install(std::string_view log_folder, std::string_view app_name);

}  // namespace rex::crash

namespace rex::system {

// Adds the guest threads' state to crash reports.
void RegisterGuestCrashInfo();

}  // namespace rex::system
