// The built game program installing a generated disc image unattended: the
// image is made by the disc image writer from the stand-in default.xex, and
// the program must extract it and run the stand-in game to its end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "installer_test_support.h"

extern char** environ;

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  const auto bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs a program to its end (or stops it after `timeout`) with its console
// output discarded; returns its exit code, or -1 when it had to be stopped.
int RunProgram(const std::vector<std::string>& command, const fs::path& folder,
               const std::vector<std::string>& extra_environment, std::chrono::seconds timeout) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> env;
  for (std::string& text : environment) env.push_back(text.data());
  env.push_back(nullptr);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& text : args) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // A polite stop first, so the program can leave its message loop.
      kill(pid, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (kill(pid, SIGKILL) == 0) waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

class ProgramInstallTest : public ScratchTest {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the game program needs a display";
    ScratchTest::SetUp();
    install_ = root_ / "install";
    fs::create_directories(install_);
    fs::copy_file(TW_GAME_PROGRAM, install_ / "tarnwell");
    fs::create_directories(root_ / "xdg");
    fs::permissions(root_ / "xdg", fs::perms::owner_all);
  }

  int RunGame(const fs::path& image, std::chrono::seconds timeout) {
    return RunProgram(
        {(install_ / "tarnwell").string(), "--guest_demo_frames=30"}, install_,
        {"TW_INSTALL_ISO=" + image.string(), "XDG_RUNTIME_DIR=" + (root_ / "xdg").string()},
        timeout);
  }

  std::string Log() { return ReadText(install_ / "logs" / "tarnwell.log"); }

  fs::path install_;
};

TEST_F(ProgramInstallTest, InstallsTheImageFromTheEnvironmentAndRunsTheGame) {
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "media");
  ASSERT_EQ(RunProgram({TW_MAKE_STANDIN_XEX, "eu", (tree / "default.xex").string()}, root_, {},
                       std::chrono::seconds(30)),
            0);
  WriteFile(tree / "media" / "intro.bik", PatternBytes(300000, 3));
  WriteFile(tree / "game.cfg", Bytes("[game]\n"));
  // The list form of the writer: image paths mapped to host files.
  {
    std::ofstream list(root_ / "files.list");
    list << "# image path=host file\n";
    for (const char* path : {"default.xex", "media/intro.bik", "game.cfg"}) {
      list << path << '=' << (tree / path).string() << '\n';
    }
  }
  const fs::path image = root_ / "tarnwell.iso";
  ASSERT_EQ(
      RunProgram({TW_DISC_IMAGE_WRITER, "--list", (root_ / "files.list").string(), image.string()},
                 root_, {}, std::chrono::seconds(30)),
      0);

  EXPECT_EQ(RunGame(image, std::chrono::seconds(120)), 0) << Log();
  for (const char* path : {"default.xex", "media/intro.bik", "game.cfg"}) {
    EXPECT_EQ(ReadFile(install_ / "assets" / path), ReadFile(tree / path)) << path;
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Installing game data from TW_INSTALL_ISO=" + image.string()),
            std::string::npos);
  EXPECT_NE(log.find("Extracted 3 files"), std::string::npos) << log;
}

TEST_F(ProgramInstallTest, BrokenImageLeavesTheProgramInTheWizard) {
  WriteFile(root_ / "broken.iso", PatternBytes(0x20000, 9));
  // The wizard waits for the player, so the program is still running when
  // the time is up (it would have run the game or ended otherwise). Error
  // lines reach the log file at once; info lines may still be buffered.
  EXPECT_EQ(RunGame(root_ / "broken.iso", std::chrono::seconds(8)), -1);
  const std::string log = Log();
  EXPECT_NE(log.find("Automated game data installation failed: The selected file is not an Xbox "
                     "360 disc image"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(install_ / "assets" / "default.xex"));
}

}  // namespace
}  // namespace tarnwell::testing
