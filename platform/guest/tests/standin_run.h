// Runs the linked stand-in module on the real runtime, as the game program does: its
// default.xex in a game data folder, Setup with its descriptor, the main thread to its end.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "rex/runtime.h"

namespace guest_test {

struct StandinRun {
  std::unique_ptr<rex::Runtime> runtime;
  std::chrono::milliseconds elapsed{0};  // from Resume to the end of the main thread
  uint32_t exit_code = 0xFFFFFFFF;
  std::string error;  // empty when the run got to the end
};

// Plays the given number of frames in a folder named after `folder` and this
// process, with the given runtime configuration; the runtime stays alive for inspection.
StandinRun RunStandin(int frames, const std::filesystem::path& folder,
                      rex::RuntimeConfig config = {});

}  // namespace guest_test
