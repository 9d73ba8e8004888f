/*
 * Drives the wizard dialog through whole jobs on its real worker thread and draws it in a headless
 * ImGui context. A test picks a source or starts a fetch, polls until the worker's job has ended,
 * then reads the state, texts and byte counters. Semaphores hold a job at a chosen point, so that
 * what is checked meanwhile does not depend on thread timing. Jobs capture the test's locals by
 * reference, so the dialog has to be gone, and its worker with it, before those locals are.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <future>
#include <memory>
#include <semaphore>
#include <thread>

#include "headless_imgui.h"
#include "installer_test_support.h"
#include "rex/runtime.h"
#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/acquire_wizard_dialog.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using State = AcquireWizardDialog::State;
using Counter = AcquireWizardDialog::Counter;

// Each text is different, so a comparison tells exactly which one is shown. The values are
// positional; "Title" is also the ImGui window name that the drawing tests look up, and the button
// labels give the ids they compare.
AcquireWizardTexts Texts() {
  return {"Title",   "Intro",    "/install",   "Idle",     "Fetch",   "Pick",
          "Waiting", "Fetching", "Installing", "All done", "Continue"};
}

// Records when it is deleted, so a test can tell the close from the finish.
class TrackedDialog : public AcquireWizardDialog {
 public:
  // `deleted` belongs to the test and has to outlive the dialog, which writes to it from its
  // destructor.
  TrackedDialog(bool* deleted, FetchJob fetch, PickSource pick, InstallJob install, Finish finish)
      : AcquireWizardDialog(nullptr, Texts(), std::move(fetch), std::move(pick), std::move(install),
                            std::move(finish)),
        deleted_(deleted) {}
  // Runs before the base class's destructor, so the flag marks the start of the destruction and
  // not its end.
  ~TrackedDialog() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// Polls as the UI thread does each frame until the worker's job has ended.
void WaitForWorker(AcquireWizardDialog& dialog) {
  // The limit turns a job that never ends into a failed state check in the caller: the loop then
  // leaves with the state still kWorking.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dialog.state() == State::kWorking && std::chrono::steady_clock::now() < deadline) {
    dialog.PollWorker();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The path is captured by value, so the picker can be called again and after the argument is gone.
// An empty path stands for a picker that the player cancelled.
AcquireWizardDialog::PickSource PickReturning(fs::path path) {
  return [path] { return path; };
}

TEST(WizardTest, InstallRunsOnTheWorkerAndFinishClosesBeforeItsAction) {
  // Starts at 0, so the job blocks in acquire() until the test releases it; otherwise it could end
  // before kWorking is checked.
  std::binary_semaphore release(0);
  bool deleted = false;
  bool deleted_when_finish_ran = false;
  // A plain pointer, because FinishAndClose deletes the dialog; a unique_ptr would delete it a
  // second time.
  auto* dialog = new TrackedDialog(
      &deleted, nullptr, PickReturning("/discs/game.iso"),
      [&](const fs::path& source, Counter* done, Counter* total, std::string& error) {
        release.acquire();
        total->store(100);
        done->fetch_add(100);
        // The result is the job's success, so a wrong path handed to the job would show below as a
        // state other than kDone.
        return source == "/discs/game.iso";
      },
      [&] { deleted_when_finish_ran = deleted; });
  EXPECT_EQ(dialog->StatusText(), "Idle");

  dialog->PickSourceAndInstall();
  EXPECT_EQ(dialog->state(), State::kWorking);
  EXPECT_EQ(dialog->StatusText(), "Installing");
  EXPECT_EQ(dialog->source_path(), "/discs/game.iso");
  dialog->PollWorker();
  EXPECT_EQ(dialog->state(), State::kWorking) << "the job is still held";

  release.release();
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kDone);
  EXPECT_EQ(dialog->StatusText(), "All done");
  EXPECT_EQ(dialog->bytes_done(), 100u);

  // `dialog` dangles from here on, so the checks that follow read only the test's own flags.
  dialog->FinishAndClose();
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(deleted_when_finish_ran);
}

TEST(WizardTest, FailureShowsTheErrorAndTheNextPickStartsClean) {
  std::binary_semaphore release(0);
  int runs = 0;
  // 99 is a value that the second run has to overwrite: were these 0 from the start, the checks at
  // the end would pass even if that run had never read the counters.
  std::uint64_t done_at_second_start = 99;
  std::uint64_t total_at_second_start = 99;
  std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
      nullptr, Texts(), nullptr, PickReturning("/discs/game.iso"),
      [&](const fs::path&, Counter* done, Counter* total, std::string& error) {
        // The first run stops at 50 of 100 with an error, leaving both counters nonzero for the
        // next pick to clear.
        if (++runs == 1) {
          total->store(100);
          done->fetch_add(50);
          error = "broken image";
          return false;
        }
        // Read before the job is held and before it counts anything, so these are the values that
        // the dialog handed over.
        done_at_second_start = done->load();
        total_at_second_start = total->load();
        release.acquire();
        return true;
      },
      [] {}));

  dialog->PickSourceAndInstall();
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kError);
  // After a failure the status line is the idle text again, and the error is kept apart from it;
  // the failed source stays named too.
  EXPECT_EQ(dialog->StatusText(), "Idle");
  EXPECT_EQ(dialog->error_text(), "broken image");
  EXPECT_EQ(dialog->source_path(), "/discs/game.iso");

  dialog->PickSourceAndInstall();
  EXPECT_EQ(dialog->state(), State::kWorking);
  EXPECT_EQ(dialog->error_text(), "");
  EXPECT_EQ(dialog->bytes_done(), 0u);
  release.release();
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kDone);
  EXPECT_EQ(done_at_second_start, 0u);
  EXPECT_EQ(total_at_second_start, 0u);
}

TEST(WizardTest, CancelledPickChangesNothing) {
  bool ran = false;
  std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
      nullptr, Texts(), nullptr, PickReturning({}),
      [&](const fs::path&, Counter*, Counter*, std::string&) { return ran = true; }, [] {}));
  dialog->PickSourceAndInstall();
  EXPECT_EQ(dialog->state(), State::kIdle);
  EXPECT_EQ(dialog->StatusText(), "Idle");
  EXPECT_FALSE(ran);
}

TEST(WizardTest, FetchShowsTheWaitingTextUntilBytesMove) {
  // Two semaphores make a handshake: `first_byte` keeps the count at 0 while "Waiting" is checked,
  // and `byte_counted` tells the test that the count has moved before it checks "Fetching".
  std::binary_semaphore first_byte(0);
  std::binary_semaphore byte_counted(0);
  std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
      nullptr, Texts(),
      [&](Counter* done, Counter*, std::string&) {
        first_byte.acquire();
        done->fetch_add(1);
        byte_counted.release();
        return true;
      },
      PickReturning({}), nullptr, [] {}));
  dialog->StartFetch();
  EXPECT_EQ(dialog->StatusText(), "Waiting");
  first_byte.release();
  byte_counted.acquire();
  // The job may have returned by now. The check counts on the state staying kWorking until the
  // next poll.
  EXPECT_EQ(dialog->StatusText(), "Fetching");
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kDone);
}

TEST(WizardTest, DestroyingTheDialogWaitsForItsWorker) {
  std::atomic<bool> finished = false;
  auto* dialog = new AcquireWizardDialog(
      nullptr, Texts(), nullptr, PickReturning("/x.iso"),
      [&](const fs::path&, Counter*, Counter*, std::string&) {
        // Long enough that the job is still running when the dialog is deleted. A destructor that
        // did not wait would leave `finished` false, and the worker would later write to a local
        // that is gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
        return true;
      },
      [] {});
  dialog->PickSourceAndInstall();
  delete dialog;
  EXPECT_TRUE(finished);
}

// A suite of its own, since GoogleTest does not allow TEST and TEST_F to share a suite name.
class WizardInstallTest : public ScratchTest {};

TEST_F(WizardInstallTest, InstallJobExtractsAGeneratedImage) {
  const fs::path image =
      SaveTree({{"default.xex", XexBytes(20000)}, {"media/intro.bik", PatternBytes(7000, 1)}});
  const fs::path data = root_ / "assets";
  std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
      nullptr, Texts(), nullptr, PickReturning(image), MakeInstallJob(data), [] {}));
  dialog->PickSourceAndInstall();
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kDone) << dialog->error_text();
  // 20000 bytes of default.xex and 7000 of intro.bik: the file contents are counted, not the size
  // of the image.
  EXPECT_EQ(dialog->bytes_done(), 27000u);
  EXPECT_EQ(dialog->bytes_total(), 27000u);
  EXPECT_TRUE(HasGameData(data));

  WriteFile(root_ / "bad.iso", Bytes("not an image"));
  dialog.reset(new AcquireWizardDialog(nullptr, Texts(), nullptr, PickReturning(root_ / "bad.iso"),
                                       MakeInstallJob(root_ / "other"), [] {}));
  dialog->PickSourceAndInstall();
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kError);
  EXPECT_NE(dialog->error_text().find("not an Xbox 360 disc image"), std::string::npos);
}

// Moves the mouse up the window's left side, a frame per step, until ImGui
// reports an item hovered: the first button of the bottom row. Returns its
// id, 0 when none; the mouse stays there.
ImGuiID HoveredFromTheBottomLeft(HeadlessImGui& imgui, AcquireWizardDialog& dialog,
                                 const char* window_name) {
  // Null until the window has been drawn once, so callers run frames first.
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr) return 0;
  ImGuiIO& io = ImGui::GetIO();
  // 24 is the inset of the content from the window's edge, and 20 more lands within the first
  // button of a row.
  const float x = window->Pos.x + 24 + 20;
  for (float y = window->Pos.y + window->Size.y; y > window->Pos.y; y -= 3) {
    io.MousePos = ImVec2(x, y);
    // ImGui works out what is hovered while the widgets are submitted, so each mouse position
    // needs a frame. The display size has to be the caller's, or the window would move under the
    // scan.
    imgui.Frame(dialog, 1280, 720);
    if (const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId) return hovered;
  }
  return 0;
}

// The cases fit a width of the display less 64, kept between 460 and 760: 1280 gives 1216, cut to
// 760; 700 gives 636; 400 gives 336, raised to 460, which is wider than the display.
TEST(WizardDrawTest, WindowWidthFollowsTheDisplayWithinLimits) {
  const struct {
    float display_width;
    float window_width;
  } cases[] = {{1280, 760}, {700, 636}, {400, 460}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display_width);
    // A new context for each case, so no window size carries over. Declared before the dialog, it
    // is also destroyed after it.
    HeadlessImGui imgui;
    std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
        nullptr, Texts(), nullptr, PickReturning({}),
        [](const fs::path&, Counter*, Counter*, std::string&) { return true; }, [] {}));
    // ImGui fits a window to content measured in an earlier frame, so the size needs a few frames
    // to settle.
    for (int frame = 0; frame < 3; ++frame) imgui.Frame(*dialog, c.display_width, 720);
    ImGuiWindow* window = ImGui::FindWindowByName("Title");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, c.window_width);
  }
}

// A long error, source path and status stay inside the dialog's width, on more lines.
TEST(WizardDrawTest, LongLinesWrapInsideTheDialog) {
  // No spaces, so wrapping at words alone would not keep it inside.
  const std::string long_text(400, 'x');
  const std::string spaced =
      "The selected file is not an Xbox 360 disc image (no XDVDFS game "
      "partition found). Select a full-disc .iso dumped from your copy "
      "of Tarnwell. " +
      long_text;
  HeadlessImGui imgui;
  AcquireWizardTexts texts = Texts();
  // The error state shows the idle text as its status, so the long text has to go here to reach
  // the status line.
  texts.idle = spaced;
  texts.install_location = "/games/" + long_text;
  std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
      nullptr, std::move(texts), nullptr, PickReturning("/discs/" + long_text + ".iso"),
      [&](const fs::path&, Counter*, Counter*, std::string& error) {
        error = spaced;
        return false;
      },
      [] {}));
  dialog->PickSourceAndInstall();
  WaitForWorker(*dialog);
  ASSERT_EQ(dialog->state(), State::kError);
  for (int frame = 0; frame < 3; ++frame) imgui.Frame(*dialog, 1280, 720);
  ImGuiWindow* window = ImGui::FindWindowByName("Title");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Size.x, 760);
  // Unwrapped, the widest line would set the content's width.
  EXPECT_LE(window->ContentSize.x, window->Size.x - 2 * 24);
}

TEST(WizardDrawTest, ProgressBarFillIsBounded) {
  EXPECT_EQ(WizardProgressFraction(0, 0), 0.0f);
  EXPECT_EQ(WizardProgressFraction(5, 0), 0.0f);
  EXPECT_EQ(WizardProgressFraction(50, 200), 0.25f);
  EXPECT_EQ(WizardProgressFraction(300, 200), 1.0f);
  // Large counts keep their precision (double division).
  EXPECT_EQ(WizardProgressFraction(3ull << 40, 4ull << 40), 0.75f);
}

TEST(WizardDrawTest, DrawsEveryStateAndClosesFromTheFinishButton) {
  std::binary_semaphore release(0);
  bool deleted = false;
  bool finished = false;
  HeadlessImGui imgui;
  auto* dialog = new TrackedDialog(
      &deleted, nullptr, PickReturning("/d.iso"),
      [&](const fs::path&, Counter* done, Counter* total, std::string&) {
        total->store(10);
        done->store(5);
        // Holds the job so that the second frame draws the working state; that frame may come
        // before or after the counters are stored.
        release.acquire();
        return true;
      },
      [&] { finished = true; });
  imgui.Frame(*dialog, 1280, 720);
  dialog->PickSourceAndInstall();
  imgui.Frame(*dialog, 1280, 720);
  release.release();
  WaitForWorker(*dialog);
  imgui.Frame(*dialog, 1280, 720);
  ASSERT_EQ(dialog->state(), State::kDone);

  // Click "Continue": hover it, then press and release it there.
  ImGuiWindow* window = ImGui::FindWindowByName("Title");
  ASSERT_NE(window, nullptr);
  // ImGui derives an item's id from its label and the window, so equal ids mean that the button
  // found is "Continue".
  ASSERT_EQ(HoveredFromTheBottomLeft(imgui, *dialog, "Title"), window->GetID("Continue"));
  EXPECT_FALSE(deleted) << "hovering does not press";
  ImGuiIO& io = ImGui::GetIO();
  // Press and release need a frame each: an ImGui button acts by default on the release, and only
  // if the press began on it.
  io.MouseDown[0] = true;
  imgui.Frame(*dialog, 1280, 720);
  io.MouseDown[0] = false;
  // The dialog is deleted by the end of this frame, so `dialog` must not be used after it.
  imgui.Frame(*dialog, 1280, 720);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(finished);
}

TEST(WizardDrawTest, FetchButtonOnlyWithAFetchJobAndALabel) {
  // The installer gives no fetch job and an empty label: the pick button
  // then stands first on its line.
  const struct {
    std::string what;
    bool fetch_job;
    std::string fetch_label;
    const char* first_button;
  } cases[] = {
      {"no fetch job", false, "Fetch", "Pick"},
      {"no fetch label", true, "", "Pick"},
      {"both", true, "Fetch", "Fetch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessImGui imgui;
    AcquireWizardTexts texts = Texts();
    texts.fetch_button = c.fetch_label;
    // Stays empty in the case without a job, just as the nullptr that other tests pass.
    AcquireWizardDialog::FetchJob fetch;
    if (c.fetch_job) fetch = [](Counter*, Counter*, std::string&) { return true; };
    std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
        nullptr, std::move(texts), std::move(fetch), PickReturning({}),
        [](const fs::path&, Counter*, Counter*, std::string&) { return true; }, [] {}));
    for (int frame = 0; frame < 3; ++frame) imgui.Frame(*dialog, 1280, 720);
    ImGuiWindow* window = ImGui::FindWindowByName("Title");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(HoveredFromTheBottomLeft(imgui, *dialog, "Title"), window->GetID(c.first_button));
    EXPECT_EQ(dialog->state(), State::kIdle);
  }
}

// Holds every install at its start (on the worker) until the test lets it go.
class InstallGate {
 public:
  InstallGate() {
    // The observer captures nothing and finds the gate through this static pointer, so only one
    // gate can exist at a time.
    gate_ = this;
    SetInstallProgressObserverForTesting([](std::uint64_t bytes_done) {
      // Only a report of 0 bytes waits; later progress passes freely. Each Open() lets one such
      // report through.
      if (bytes_done == 0) gate_->open_.acquire();
    });
  }
  // The observer is removed before the pointer is cleared, since it dereferences that pointer.
  ~InstallGate() {
    SetInstallProgressObserverForTesting(nullptr);
    gate_ = nullptr;
  }
  // May come before the worker reaches the gate, as the semaphore keeps the release. It must not
  // be called twice without an install in between: a binary semaphore holds at most 1.
  void Open() { open_.release(); }

 private:
  static inline InstallGate* gate_ = nullptr;
  std::binary_semaphore open_{0};
};

class IsoInstallWizardTest : public ScratchTest {};

// What the player sees of the installer's wizard at each step, and the file picker it asks.
TEST_F(IsoInstallWizardTest, ShowsTheInstallersTextsAndPicksADiscImage) {
  const fs::path image =
      SaveTree({{"default.xex", XexBytes(20000)}, {"media/intro.bik", PatternBytes(7000, 1)}});
  FakeZenity zenity(root_ / "bin", image);
  // Declared before the dialog, so it is destroyed after the dialog's worker has ended.
  InstallGate gate;
  rex::PathConfig paths;
  paths.game_data_root = root_ / "assets";
  bool resumed = false;
  std::unique_ptr<AcquireWizardDialog> dialog(
      ShowIsoInstallWizard(nullptr, paths, [&](rex::PathConfig) { resumed = true; }));
  HeadlessImGui imgui;

  const std::string introduction =
      "This port needs the game files from your own legally-owned Xbox 360 copy of Tarnwell. "
      "Select your disc image (.iso) and its contents will be extracted here - nothing else to "
      "do.";
  // Without a release check any disc is taken, and none is named (each program's text is in
  // wizard_text_test.cpp).
  const std::string idle =
      "Select the disc image dumped from your copy of the game. Extraction needs ~5.5 GiB of free "
      "space.";
  // The part of the window's text that stays the same in all three steps; only the status, the
  // source and the button change.
  const std::string head = "Tarnwell - Game Data\n" + introduction +
                           "\nInstall directory: " + paths.game_data_root.string() + "\n";
  EXPECT_EQ(imgui.FrameText(*dialog), head + idle + "\n[ Select disc image... ]\n");

  dialog->PickSourceAndInstall();
  EXPECT_EQ(zenity.Arguments(),
            "--file-selection\n"
            "--title=Select your Tarnwell Xbox 360 disc image\n"
            "--file-filter=Xbox 360 disc image (*.iso) | *.iso\n"
            "--file-filter=All files (*.*) | *.*\n");
  const std::string source = "Source: " + image.string() + "\n";
  EXPECT_EQ(imgui.FrameText(*dialog), head + "Extracting game data... (a few minutes)\n" + source);

  // The checks above are EXPECTs for a reason: an ASSERT that failed there would return with the
  // worker still held, and the dialog's destructor would wait for it forever.
  gate.Open();
  WaitForWorker(*dialog);
  ASSERT_EQ(dialog->state(), State::kDone) << dialog->error_text();
  EXPECT_TRUE(HasGameData(paths.game_data_root));
  EXPECT_EQ(imgui.FrameText(*dialog), head + "Game data installed.\n" + source + "[ Continue ]\n");
  // Being done does not resume the program by itself; the wizard still shows "Continue", which
  // nobody has pressed.
  EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace tarnwell::testing
