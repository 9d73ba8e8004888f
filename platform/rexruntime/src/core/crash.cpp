// Crash reporting: the name crash reports use, and the last words of a fatal fault.
#include "rex/crash.h"

#include <atomic>
#include <string>

#include "core/crash_internal.h"
#include "core/internal_log.h"
#include "rex/system/xthread.h"

namespace rex::crash {
namespace {

std::string crash_app_name;
std::atomic<bool> guest_info_registered{false};

}  // namespace

void Install(std::string_view log_folder, std::string_view app_name) {
  crash_app_name = std::string(app_name);
}

void ReportFatalFault(const void* host_address) {
  system::XThread* thread =
      guest_info_registered.load() ? system::XThread::GetCurrentThread() : nullptr;
  if (thread) {
    RuntimeLog(spdlog::level::critical, "{}: fatal fault at host address {} on guest thread '{}'",
               crash_app_name, host_address, thread->name());
  } else {
    RuntimeLog(spdlog::level::critical, "{}: fatal fault at host address {}", crash_app_name,
               host_address);
  }
  FlushLogging();
}

}  // namespace rex::crash

namespace rex::system {

void RegisterGuestCrashInfo() { crash::guest_info_registered.store(true); }

}  // namespace rex::system
