/*
 * Lists the desktop's monitors through a Windows callback and registers that listing as the
 * monitor source for the settings.
 */
#include "monitors.h"

#include <windows.h>

#include "core/text.h"

namespace launcher {

namespace {

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFOEXW info{};
  // The size of the extended structure tells Windows to fill in szDevice as well.
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info)) {
    MonitorEntry entry;
    entry.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    entry.width = info.rcMonitor.right - info.rcMonitor.left;
    entry.height = info.rcMonitor.bottom - info.rcMonitor.top;
    entry.device_name = WideToUtf8(std::wstring_view(info.szDevice));
    reinterpret_cast<std::vector<MonitorEntry>*>(list)->push_back(std::move(entry));
  }
  // TRUE continues the enumeration, so a monitor whose query fails is left out without losing
  // those after it.
  return TRUE;
}

}  // namespace

std::vector<MonitorEntry> EnumerateMonitors() {
  std::vector<MonitorEntry> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// Passes the function, not a list made now.
void InstallMonitorSource() { SetMonitorSource(EnumerateMonitors); }

}  // namespace launcher
