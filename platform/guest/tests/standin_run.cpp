/*
 * Lays out a fresh game folder, writes the image of the region this program is built for, then
 * sets up the runtime, loads the image and waits for its main thread. A step that fails returns
 * early with its message in error, while exit_code and elapsed keep their defaults. That partly
 * filled run still owns its folder, so the caller needs no clean-up of its own.
 */
#include "standin_run.h"

#include <unistd.h>

#include <utility>

#include "rex/cvar.h"
#include "rex/system/xthread.h"
#include "tarnwell_pch.h"
#include "tw/guest/standin_xex.h"

namespace guest_test {

StandinRun RunStandin(int frames, const std::filesystem::path& requested_folder,
                      rex::RuntimeConfig config) {
  StandinRun run;
  // ctest runs the cases of both regional suites as parallel processes: each
  // process gets a folder of its own.
  const auto folder = requested_folder.parent_path() /
                      (requested_folder.filename().string() + "-" + std::to_string(getpid()));
  // Process ids get reused, so an interrupted run may have left a folder of this very name, with
  // its user data and cache.
  std::filesystem::remove_all(folder);
  // Owned before anything is created in it, so the early returns below remove it too.
  run.folder = RunFolder(folder);
  const auto game = folder / "game";
  std::filesystem::create_directories(game);
  const auto region =
      tarnwell_guest::kIsUsaBuild ? tw::guest::Region::kUsa : tw::guest::Region::kEurope;
  if (!tw::guest::WriteStandinXex(region, game / "default.xex", &run.error)) return run;
  if (!rex::cvar::SetFlagByName("guest_demo_frames", std::to_string(frames))) {
    run.error = "guest_demo_frames rejected";
    return run;
  }
  run.runtime = std::make_unique<rex::Runtime>(game, folder / "user", folder / "update",
                                               folder / "cache", folder / "meta");
  if (rex::XFailed(run.runtime->Setup(TarnwellImageInfo, std::move(config)))) {
    run.error = "Setup failed";
    return run;
  }
  if (rex::XFailed(run.runtime->LoadXexImage("game:\\default.xex"))) {
    run.error = "LoadXexImage failed";
    return run;
  }
  auto thread = run.runtime->PrepareModuleLaunch();
  if (!thread) {
    run.error = "PrepareModuleLaunch failed";
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  thread->Resume();
  thread->Wait(0, 0, 0, nullptr);
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  run.exit_code = thread->exit_code();
  return run;
}

}  // namespace guest_test
