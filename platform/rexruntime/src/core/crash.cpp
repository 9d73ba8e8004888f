// Crash reporting: the name crash reports use, and the last words of a fatal fault.
#include "rex/crash.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/crash_internal.h"
#include "core/internal_log.h"
#include "rex/system/xthread.h"

namespace rex::crash {
namespace {

// The fault report reads this without a lock, so Install must not run at the same time as one.
std::string crash_app_name;
// Until this is set, the fault report does not ask for the current guest thread.
std::atomic<bool> guest_info_registered{false};

// A line built without allocating, as a signal handler must.
class SignalSafeLine {
 public:
  void Append(std::string_view text) {
    for (char c : text) {
      // Text past 511 bytes is dropped, as the fixed buffer cannot grow.
      if (length_ < sizeof(text_) - 1) text_[length_++] = c;
    }
  }
  void AppendHex(uintptr_t value) {
    char digits[2 * sizeof(value)];
    size_t count = 0;
    // Digits come out lowest first and are appended in reverse: 0x2f stores 'f', then '2'. The
    // do-while gives zero its one digit, so it reads 0x0.
    do {
      digits[count++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    Append("0x");
    while (count > 0) Append(std::string_view(&digits[--count], 1));
  }
  void WriteTo(int fd) const {
    size_t written = 0;
    while (written < length_) {
      // write may take only part of the line, so the next round goes on from the first unwritten
      // byte; an error or a zero result gives up instead of looping forever.
      const ssize_t n = ::write(fd, text_ + written, length_ - written);
      if (n <= 0) return;
      written += static_cast<size_t>(n);
    }
  }

 private:
  char text_[512];
  size_t length_ = 0;
};

}  // namespace

void Install(std::string_view log_folder, std::string_view app_name) {
  crash_app_name = std::string(app_name);
}

void ReportFatalFault(const void* host_address) {
  SignalSafeLine line;
  line.Append(crash_app_name);
  line.Append(": fatal fault at host address ");
  line.AppendHex(reinterpret_cast<uintptr_t>(host_address));
  system::XThread* thread =
      guest_info_registered.load() ? system::XThread::GetCurrentThread() : nullptr;
  if (thread) {
    line.Append(" on guest thread '");
    line.Append(thread->name());
    line.Append("'");
  }
  line.Append("\n");
  line.WriteTo(STDERR_FILENO);
  const int log_fd = LogFileDescriptor();
  if (log_fd >= 0) line.WriteTo(log_fd);
}

}  // namespace rex::crash

namespace rex::system {

void RegisterGuestCrashInfo() { crash::guest_info_registered.store(true); }

}  // namespace rex::system
