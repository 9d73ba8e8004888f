// Runs the linked stand-in module on the real runtime, as the game program does: its
// default.xex in a game data folder, Setup with its descriptor, the main thread to its end.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "rex/runtime.h"

namespace guest_test {

// A folder removed with everything in it when the run that used it ends.
class RunFolder {
 public:
  RunFolder() = default;
  explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
  RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RunFolder& operator=(RunFolder&& other) noexcept {
    Remove();
    path_ = std::exchange(other.path_, {});
    return *this;
  }
  ~RunFolder() { Remove(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  void Remove() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path path_;
};

struct StandinRun {
  RunFolder folder;  // declared first: removed after the runtime that uses it is gone
  std::unique_ptr<rex::Runtime> runtime;
  std::chrono::milliseconds elapsed{0};  // from Resume to the end of the main thread
  uint32_t exit_code = 0xFFFFFFFF;
  std::string error;  // empty when the run got to the end
};

// Plays the given number of frames in a folder named after `folder` and this
// process, with the given runtime configuration; the runtime stays alive for inspection, and
// the folder is removed when the returned run is destroyed.
StandinRun RunStandin(int frames, const std::filesystem::path& folder,
                      rex::RuntimeConfig config = {});

}  // namespace guest_test
