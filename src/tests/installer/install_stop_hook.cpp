// Linked only into the kill tests' build of the game program: with TW_TEST_INSTALL_STOP_AT=<bytes>
// in its environment, the program stops itself (SIGSTOP) as soon as an install's bytes done,
// skipped files included, reach that count, before the next file operation; 0 stops before the
// first file. The test kills it there.
#include <signal.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwell_iso_installer.h"

namespace {

constexpr std::uint64_t kNever = ~std::uint64_t{0};
std::uint64_t stop_at = kNever;

void StopWhenReached(std::uint64_t bytes_done) {
  if (bytes_done < stop_at) return;
  stop_at = kNever;
  ::raise(SIGSTOP);
}

// Reads the variable before the program's entry runs, and sets the hook when it holds a count.
const bool hook_set = [] {
  const char* text = std::getenv("TW_TEST_INSTALL_STOP_AT");
  if (text == nullptr) return false;
  const std::string_view value(text);
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (ec != std::errc() || end != value.data() + value.size()) return false;
  stop_at = count;
  tarnwell::SetInstallProgressObserverForTesting(StopWhenReached);
  return true;
}();

}  // namespace
