// Game data installer: extracts the game's files from the player's Xbox 360
// disc image (XDVDFS), unattended or through the wizard dialog, and starts
// the game program that matches the installed data.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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

// Extracts every file of the disc image into the destination folder, skipping
// files already complete from an earlier attempt. The counters may be null;
// on failure returns false with the reason in `error`.
bool InstallGameDataFromIso(const std::filesystem::path& image_path,
                            const std::filesystem::path& destination,
                            std::atomic<std::uint64_t>* bytes_done,
                            std::atomic<std::uint64_t>* bytes_total, std::string& error);

// True when the game data root holds `default.xex` as a regular file.
bool HasGameData(const std::filesystem::path& game_data_root);

// Test hook: called with an install's bytes done, skipped files included, before its first file
// and after every chunk and skipped file (the kill tests stop the process there); none by
// default.
using InstallProgressObserver = void (*)(std::uint64_t bytes_done);
void SetInstallProgressObserverForTesting(InstallProgressObserver observer);

class AcquireWizardDialog;

// Opens the installer wizard over the game window and returns at once with its dialog, which the
// drawer owns.
AcquireWizardDialog* ShowIsoInstallWizard(rex::ui::ImGuiDrawer* drawer, rex::PathConfig paths,
                                          ResumeCallback resume);

// Starts the game program matching the installed `default.xex` and ends this
// process; when that start fails, resumes start-up here through `resume`.
void RelaunchSelfOrResume(rex::PathConfig paths, ResumeCallback resume);

// The wizard's texts (acquire_wizard_dialog.h).
struct AcquireWizardTexts;

}  // namespace tarnwell
