/*
 * Each drawn frame first checks whether the background job has ended, then draws the texts, bar
 * and buttons that fit the current state. A button click starts a job through StartWorker, which
 * resets the shared counters and flags before the thread exists. While the job runs, the two
 * threads share atomics for progress and the result; the plain error string belongs to the worker
 * until the finished flag is set. PollWorker sees that flag, joins the thread and settles on done
 * or error, and an error offers the start buttons again.
 */
#include "tarnwell_iso_installer/acquire_wizard_dialog.h"

#include <imgui.h>

#include <algorithm>

namespace tarnwell {
namespace {

constexpr float kFontSize = 18.0f;
constexpr float kButtonHeight = 42.0f;
const ImVec4 kErrorColor(0.95f, 0.28f, 0.24f, 1.0f);

bool Button(const std::string& label, float min_width) {
  // The width grows with the label but not below the minimum: with 14 px frame padding, a 100 px
  // label needs 100 + 28 + 24 = 152 and gets a 180 minimum, while a 160 px label gets 212.
  const float width = std::max(
      min_width, ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2 + 24);
  return ImGui::Button(label.c_str(), ImVec2(width, kButtonHeight));
}

}  // namespace

float WizardWindowWidth(float display_width) {
  // A 1280 px display gives 1216, cut to 760; a 600 px one gives 536; below 524 px the width stays
  // at 460.
  return std::clamp(display_width - 64.0f, 460.0f, 760.0f);
}

float WizardProgressFraction(std::uint64_t done, std::uint64_t total) {
  // The total is zero until the job stores one. Dividing 0 by 0 would give NaN, which std::min
  // here turns into 1.0, a full bar.
  if (total == 0) return 0.0f;
  return static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
}

// The first status is read from texts_, not from the parameter, which is already moved from; this
// needs texts_ declared before status_ in the class.
AcquireWizardDialog::AcquireWizardDialog(rex::ui::ImGuiDrawer* drawer, AcquireWizardTexts texts,
                                         FetchJob fetch, PickSource pick_source, InstallJob install,
                                         Finish finish)
    : rex::ui::ImGuiDialog(drawer),
      texts_(std::move(texts)),
      fetch_(std::move(fetch)),
      pick_source_(std::move(pick_source)),
      install_(std::move(install)),
      finish_(std::move(finish)),
      status_(texts_.idle) {}

// A joinable thread object must never be destroyed.
AcquireWizardDialog::~AcquireWizardDialog() { JoinWorker(); }

void AcquireWizardDialog::StartWorker(Job job, const std::string& status) {
  // Assigning to a std::thread that is still joinable terminates the program, and an earlier
  // worker could still write the fields reset below.
  JoinWorker();
  bytes_done_.store(0);
  bytes_total_.store(0);
  worker_finished_.store(false);
  worker_succeeded_.store(false);
  error_.clear();
  state_ = State::kWorking;
  status_ = status;
  worker_ = std::thread(&AcquireWizardDialog::WorkerMain, this, std::move(job));
}

void AcquireWizardDialog::WorkerMain(AcquireWizardDialog* dialog, Job job) {
  std::string error;
  const bool succeeded = job(error);
  dialog->error_ = std::move(error);
  dialog->worker_succeeded_.store(succeeded);
  // Stored last: a UI thread that reads true here also sees the error text and result written
  // before it.
  dialog->worker_finished_.store(true);
}

void AcquireWizardDialog::StartFetch() {
  if (!fetch_) return;
  source_path_.clear();
  fetch_mode_ = true;
  StartWorker([this](std::string& error) { return fetch_(&bytes_done_, &bytes_total_, error); },
              texts_.fetch_working);
}

void AcquireWizardDialog::PickSourceAndInstall() {
  if (!pick_source_ || !install_) return;
  std::filesystem::path source = pick_source_();
  // An empty path means nothing was picked; the state and any earlier error stay as they were.
  if (source.empty()) return;
  source_path_ = source;
  fetch_mode_ = false;
  // The job keeps its own copy: the UI thread may pick again after it ends.
  StartWorker(
      [this, source = std::move(source)](std::string& error) {
        return install_(source, &bytes_done_, &bytes_total_, error);
      },
      texts_.install_working);
}

void AcquireWizardDialog::FinishAndClose() {
  // Moved to a local so the action outlives the dialog; clearing the member keeps a second call
  // from running it again.
  Finish finish = std::move(finish_);
  finish_ = nullptr;
  // Close may delete the dialog; nothing of it is touched afterwards.
  Close();
  if (finish) finish();
}

void AcquireWizardDialog::PollWorker() {
  if (state_ != State::kWorking || !worker_finished_.load()) return;
  // Waits hardly at all, since setting the flag is the worker's last step.
  JoinWorker();
  if (worker_succeeded_.load()) {
    state_ = State::kDone;
    status_ = texts_.done;
  } else {
    state_ = State::kError;
    status_ = texts_.idle;
  }
}

std::string AcquireWizardDialog::StatusText() const {
  if (fetch_mode_ && !texts_.fetch_waiting.empty() && bytes_done_.load() == 0) {
    return texts_.fetch_waiting;
  }
  return status_;
}

void AcquireWizardDialog::JoinWorker() {
  // Blocks until the job returns; the check makes repeated calls from polling, closing and
  // destruction harmless.
  if (worker_.joinable()) worker_.join();
}

void AcquireWizardDialog::OnDraw(ImGuiIO& io) {
  PollWorker();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(WizardWindowWidth(io.DisplaySize.x), 0.0f), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 22));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 9));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 12));
  // ImGui 1.86 has no sized PushFont: the current font, scaled to 18 px in the window.
  ImGui::PushFont(ImGui::GetFont());
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
  bool finish_clicked = false;
  if (ImGui::Begin(texts_.window_title.c_str(), nullptr, flags)) {
    // The scale applies to the current window, so it must follow Begin; a 13 px font gets about
    // 1.38.
    ImGui::SetWindowFontScale(kFontSize / ImGui::GetFont()->FontSize);
    if (!texts_.introduction.empty()) {
      // Passed through "%s" so that a percent sign in the text is not read as a format.
      ImGui::TextWrapped("%s", texts_.introduction.c_str());
      ImGui::Spacing();
    }
    // Paths and errors can be longer than the dialog is wide: every line wraps inside it.
    if (!texts_.install_location.empty()) {
      ImGui::TextWrapped("Install directory: %s", texts_.install_location.c_str());
    }
    ImGui::TextWrapped("%s", StatusText().c_str());
    if (!source_path_.empty()) ImGui::TextWrapped("Source: %s", source_path_.string().c_str());
    if (state_ == State::kError) {
      ImGui::PushStyleColor(ImGuiCol_Text, kErrorColor);
      ImGui::TextWrapped("%s", error_.c_str());
      ImGui::PopStyleColor();
    } else if (state_ == State::kDone && !error_.empty()) {
      ImGui::TextWrapped("%s", error_.c_str());
    } else if (state_ == State::kWorking) {
      ImGui::ProgressBar(WizardProgressFraction(bytes_done_.load(), bytes_total_.load()),
                         ImVec2(-1.0f, 28.0f), "");
    }
    ImGui::Spacing();
    if (state_ == State::kIdle || state_ == State::kError) {
      const bool fetch_drawn = fetch_ && !texts_.fetch_button.empty();
      if (fetch_drawn && Button(texts_.fetch_button, 220.0f)) StartFetch();
      if (pick_source_ && install_ && !texts_.pick_button.empty()) {
        if (fetch_drawn) ImGui::SameLine();
        if (Button(texts_.pick_button, 180.0f)) PickSourceAndInstall();
      }
    } else if (state_ == State::kDone) {
      finish_clicked = Button(texts_.finish_button, 160.0f);
    }
  }
  // ImGui needs End even when Begin returned false, and the pops must match the pushes above.
  ImGui::End();
  ImGui::PopFont();
  ImGui::PopStyleVar(3);
  // Last: finishing may delete the dialog.
  if (finish_clicked) FinishAndClose();
}

}  // namespace tarnwell
