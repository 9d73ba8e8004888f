// The wizard dialog: runs an acquisition job (fetch or install) on a worker
// thread and shows its progress. It knows nothing of disc images; the
// installer gives it texts and actions (wizard.cpp). A job's text is its
// failure, shown in red, or a note it leaves on success, shown with the done
// text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "rex/ui/imgui_dialog.h"
#include "tarnwell_iso_installer.h"

namespace tarnwell {

struct AcquireWizardTexts {
  std::string window_title;
  std::string introduction;
  std::string install_location;
  std::string idle;
  std::string fetch_button;
  std::string pick_button;
  std::string fetch_waiting;
  std::string fetch_working;
  std::string install_working;
  std::string done;
  std::string finish_button;
};

class AcquireWizardDialog : public rex::ui::ImGuiDialog {
 public:
  using Counter = std::atomic<std::uint64_t>;
  using FetchJob = std::function<bool(Counter* done, Counter* total, std::string& error)>;
  using PickSource = std::function<std::filesystem::path()>;
  using InstallJob = std::function<bool(const std::filesystem::path& source, Counter* done,
                                        Counter* total, std::string& error)>;
  using Finish = std::function<void()>;
  using Job = std::function<bool(std::string& error)>;

  enum class State : std::uint32_t { kIdle = 0, kWorking = 1, kDone = 2, kError = 3 };

  // Made with new; the drawer owns it from then on (a null drawer: the
  // dialog deletes itself on Close).
  AcquireWizardDialog(rex::ui::ImGuiDrawer* drawer, AcquireWizardTexts texts, FetchJob fetch,
                      PickSource pick_source, InstallJob install, Finish finish);
  ~AcquireWizardDialog() override;

  // Button actions (UI thread).
  void StartFetch();
  void PickSourceAndInstall();
  // The finish button: closes the dialog, then runs the finish action.
  void FinishAndClose();

  // Joins a finished worker and moves to done or error (UI thread).
  void PollWorker();
  std::string StatusText() const;
  void JoinWorker();
  void OnDraw(ImGuiIO& io) override;

  State state() const { return state_; }
  const std::string& error_text() const { return error_; }
  const std::filesystem::path& source_path() const { return source_path_; }
  std::uint64_t bytes_done() const { return bytes_done_.load(); }
  std::uint64_t bytes_total() const { return bytes_total_.load(); }

 protected:
  void OnClose() override { JoinWorker(); }

 private:
  void StartWorker(Job job, const std::string& status);
  static void WorkerMain(AcquireWizardDialog* dialog, Job job);

  AcquireWizardTexts texts_;
  FetchJob fetch_;
  PickSource pick_source_;
  InstallJob install_;
  Finish finish_;
  std::thread worker_;
  std::atomic<bool> worker_finished_ = false;
  std::atomic<bool> worker_succeeded_ = false;
  Counter bytes_done_ = 0;
  Counter bytes_total_ = 0;
  State state_ = State::kIdle;
  bool fetch_mode_ = false;
  std::filesystem::path source_path_;
  std::string status_;
  std::string error_;  // the job's text
};

// The installer's install job: extracts into the game data root (refusing another release's
// disc as the check says) and checks that the data is then present. While another program
// installs there it fails at once, saying so; the data that program installed meanwhile is
// taken, with a note.
AcquireWizardDialog::InstallJob MakeInstallJob(std::filesystem::path game_data_root,
                                               std::optional<ReleaseCheck> release_check = {});

// Width of the wizard window for a display width.
float WizardWindowWidth(float display_width);
// Fill of the progress bar: 0 without a total, at most 1.
float WizardProgressFraction(std::uint64_t done, std::uint64_t total);

}  // namespace tarnwell
