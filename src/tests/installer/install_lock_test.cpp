// One install at a time per game data folder: an install held by another process (a child here,
// stopped by the progress hook before its first file, with the folder locked) is waited for
// within the bound or named, by the unattended install and by the wizard's worker; once it has
// ended, the data it installed is taken as another program's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "headless_imgui.h"
#include "installer_test_support.h"
#include "log_capture.h"
#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/acquire_wizard_dialog.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using State = AcquireWizardDialog::State;

// Starts an install of `image` into `destination` in a child process, which stops itself
// (SIGSTOP) before its first file, holding the folder's lock. Its id, or -1 when it did not get
// there.
pid_t StartStoppedInstall(const fs::path& image, const fs::path& destination) {
  const pid_t child = ::fork();
  if (child == 0) {
    SetInstallProgressObserverForTesting([](std::uint64_t bytes_done) {
      if (bytes_done == 0) ::raise(SIGSTOP);
    });
    std::string error;
    ::_exit(InstallGameDataFromIso(image, destination, nullptr, nullptr, error) ? 0 : 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, WNOHANG | WUNTRACED)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waited == child && WIFSTOPPED(status)) return child;
  ADD_FAILURE() << "the child install did not stop before its first file (status " << status << ")";
  if (waited == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return -1;
}

// Lets the stopped child go on; its exit code, or -1 when it did not end in time (it is killed).
int ContinueToTheEnd(pid_t child) {
  ::kill(child, SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls as the UI thread does each frame until the worker's job has ended.
void WaitForWorker(AcquireWizardDialog& dialog) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dialog.state() == State::kWorking && std::chrono::steady_clock::now() < deadline) {
    dialog.PollWorker();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(dialog.state(), State::kWorking) << "the wizard's job did not end in 20 s";
}

class InstallLockTest : public ScratchTest {
 protected:
  // A small disc whose data file's bytes come from `seed`.
  fs::path SaveDisc(std::uint8_t seed, const std::string& name) {
    tw::disc::DiscImageBuilder builder;
    tw::disc::AddTree(builder, {{"default.xex", XexBytes(20000)},
                                {"media/intro.bik", PatternBytes(70000, seed)}});
    return Save(builder, name);
  }
};

TEST_F(InstallLockTest, AnotherProgramsInstallIsWaitedForOrNamedAndItsDataTaken) {
  const fs::path image_a = SaveDisc(1, "a.iso");
  const fs::path image_b = SaveDisc(2, "b.iso");
  const fs::path data = root_ / "assets";
  const pid_t holder = StartStoppedInstall(image_a, data);
  ASSERT_GT(holder, 0);

  // The unattended install waits, says so, and gives up at the bound without writing.
  rex::test::LogCapture::Get().Clear();
  std::string text;
  EXPECT_EQ(InstallMissingGameData(image_b, data, nullptr, nullptr, text, nullptr,
                                   std::chrono::seconds(1)),
            InstallOutcome::kFailed);
  EXPECT_EQ(text, "Another program has been installing game data into " + data.string() +
                      " for more than 1 second; try again once it has finished.");
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Another program is installing game data into " + data.string() +
      "; waiting for it to finish (at most 1 second)."));
  EXPECT_TRUE(fs::is_empty(data));

  // The wizard's worker does not wait: the player reads why and may pick again.
  HeadlessImGui imgui;
  std::unique_ptr<AcquireWizardDialog> dialog(new AcquireWizardDialog(
      nullptr,
      {"Title", "", "", "Idle", "", "Pick", "", "", "Installing", "Game data installed.",
       "Continue"},
      nullptr, [&] { return image_b; }, MakeInstallJob(data), [] {}));
  dialog->PickSourceAndInstall();
  WaitForWorker(*dialog);
  EXPECT_EQ(dialog->state(), State::kError);
  EXPECT_EQ(dialog->error_text(), "Another program is installing game data into " + data.string() +
                                      "; try again once it has finished.");
  EXPECT_TRUE(fs::is_empty(data));

  // Once the other install has ended, its data is taken, and the wizard says whose it is.
  ASSERT_EQ(ContinueToTheEnd(holder), 0);
  dialog->PickSourceAndInstall();
  WaitForWorker(*dialog);
  ASSERT_EQ(dialog->state(), State::kDone) << dialog->error_text();
  const std::string note = "The game data in " + data.string() +
                           " was installed by another program meanwhile; " + image_b.string() +
                           " was not extracted.";
  EXPECT_EQ(imgui.FrameText(*dialog), "Title\nGame data installed.\nSource: " + image_b.string() +
                                          "\n" + note + "\n[ Continue ]\n");
  EXPECT_EQ(ReadFile(data / "media" / "intro.bik"), PatternBytes(70000, 1));
}

}  // namespace
}  // namespace tarnwell::testing
