// Game data installer: extracts the game's files from the player's Xbox 360
// disc image (XDVDFS), unattended or through the wizard dialog, and starts
// the game program that matches the installed data.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct PPCFuncMapping;

namespace rex {
struct PathConfig;
namespace ui {
class ImGuiDrawer;
}  // namespace ui
}  // namespace rex

namespace tarnwell {

// The application's way back into a start-up that waited for the game data;
// called at most once, on the UI thread, with the final paths.
using ResumeCallback = std::function<void(rex::PathConfig)>;

// One release of the game: the size of its default.xex (what the relaunch goes by), the game
// program that runs it, its disc's name as the player reads it and the release's name on the
// wizard.
struct GameRelease {
  std::uintmax_t xex_size;
  const char* program;
  const char* disc;
  const char* release_name;
};
inline constexpr GameRelease kUsaRelease = {0x99D000, "tarnwell_usa", "USA", "USA"};
inline constexpr GameRelease kEuropeanRelease = {0x9A5000, "tarnwell", "European", "Europe/PAL"};
inline constexpr const GameRelease* kGameReleases[] = {&kUsaRelease, &kEuropeanRelease};

// What an install checks the disc against: the release this program runs. The entry point
// that the disc's default.xex names is a function of the program's guest code module only for
// that release's disc.
struct ReleaseCheck {
  const GameRelease* release = nullptr;
  // The guest code module's mapping table, sorted by guest address, ended by a zero entry.
  const PPCFuncMapping* mappings = nullptr;
  // Where the other releases' programs may lie: the disc of a release whose program is there is
  // taken, since the relaunch after the install starts that program. Empty: any other
  // release's disc is refused.
  std::filesystem::path programs_folder;
};

// How long an install waits for another program's install into the same folder to end: longer
// than a whole install from a slow drive takes.
inline constexpr std::chrono::seconds kInstallLockWait = std::chrono::minutes(15);

// Extracts every file of the disc image into the destination folder, skipping
// files that an earlier attempt left whole with this image's bytes. The
// counters may be null; on failure returns false with the reason in `error`.
// With a release check, a disc of another release is refused before anything
// is written. One install into a folder runs at a time, across processes: this
// one waits up to `lock_wait` while another program's install there runs.
bool InstallGameDataFromIso(const std::filesystem::path& image_path,
                            const std::filesystem::path& destination,
                            std::atomic<std::uint64_t>* bytes_done,
                            std::atomic<std::uint64_t>* bytes_total, std::string& error,
                            const ReleaseCheck* release_check = nullptr,
                            std::chrono::seconds lock_wait = kInstallLockWait);

// What the install of a program that found no game data came to.
enum class InstallOutcome { kInstalled, kInstalledByAnotherProgram, kFailed };

// The install of a program that found no game data in the destination when it started: as
// InstallGameDataFromIso, but when the game data is in place once no other install runs there,
// another program installed it meanwhile, and nothing is written. `text` then says so in the
// player's words (the log has it too); on kFailed it holds the reason.
InstallOutcome InstallMissingGameData(const std::filesystem::path& image_path,
                                      const std::filesystem::path& destination,
                                      std::atomic<std::uint64_t>* bytes_done,
                                      std::atomic<std::uint64_t>* bytes_total, std::string& text,
                                      const ReleaseCheck* release_check,
                                      std::chrono::seconds lock_wait);

// True when the game data root holds `default.xex` as a regular file.
bool HasGameData(const std::filesystem::path& game_data_root);

// Test hook: called with an install's bytes done, skipped files included, before its first file
// and after every chunk and skipped file (the kill tests stop the process there); none by
// default.
using InstallProgressObserver = void (*)(std::uint64_t bytes_done);
void SetInstallProgressObserverForTesting(InstallProgressObserver observer);

class AcquireWizardDialog;

// Opens the installer wizard over the game window and returns at once with its dialog, which the
// drawer owns. With a release check, its installs take the disc of another release only when
// that release's program lies beside this one.
AcquireWizardDialog* ShowIsoInstallWizard(rex::ui::ImGuiDrawer* drawer, rex::PathConfig paths,
                                          ResumeCallback resume,
                                          const ReleaseCheck* release_check = nullptr);

// Starts the game program matching the installed `default.xex` and ends this
// process; when that start fails, resumes start-up here through `resume`.
void RelaunchSelfOrResume(rex::PathConfig paths, ResumeCallback resume);

// The wizard's texts (acquire_wizard_dialog.h).
struct AcquireWizardTexts;

}  // namespace tarnwell
