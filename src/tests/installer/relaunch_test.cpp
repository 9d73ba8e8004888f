#include "tarnwell_iso_installer/relaunch.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "installer_test_support.h"
#include "rex/logging.h"
#include "rex/runtime.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

// Tests compare sizes exactly: one byte above the European size, 0x9A5001, counts as neither
// edition.
constexpr std::uintmax_t kUsaXexSize = 0x99D000;
constexpr std::uintmax_t kEuropeXexSize = 0x9A5000;

// Gives each test a program folder and a data folder under the scratch root.
class RelaunchTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    bin_ = root_ / "bin";
    data_ = root_ / "assets";
    fs::create_directories(bin_);
    fs::create_directories(data_);
    for (const char* name : {"tarnwell", "tarnwell_usa"}) {
      fs::copy_file(TW_RELAUNCH_STANDIN, bin_ / name);
    }
  }

  void InstallXexOfSize(std::uintmax_t size) {
    // Creates an empty file, because resize_file needs an existing one; the growth reads as zero
    // bytes. Only the size resembles a real executable.
    std::ofstream(data_ / "default.xex").close();
    fs::resize_file(data_ / "default.xex", size);
  }

  // Runs the relaunch in a child process, which it ends; returns the
  // child's exit code (3 when the resume callback ran).
  int RunRelaunch(const fs::path& running, const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Set in the child alone, leaving the test process's environment unchanged; the started
      // program inherits it.
      setenv("TW_RELAUNCH_RECORD", (root_ / "record").c_str(), 1);
      rex::AddSink(std::make_shared<spdlog::sinks::basic_file_sink_st>((root_ / "log").string()));
      rex::PathConfig paths;
      paths.game_data_root = data_;
      const fs::path expected_root = data_;
      RelaunchOrResume(running, arguments, paths, [expected_root](rex::PathConfig resumed) {
        // _exit runs no destructors or exit handlers, so log lines still buffered would be lost
        // without this flush.
        rex::FlushLogging();
        _exit(resumed.game_data_root == expected_root ? 3 : 4);
      });
      // Reached only if the call returns, having neither ended the process nor run the callback.
      // _exit also keeps the child from carrying on with the parent's tests.
      _exit(5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches no expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The relaunch's log lines, written by the child.
  std::string LogText() const {
    std::ifstream in(root_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Polls for up to 5 seconds (500 waits of 10 ms), as the started program may still be running
  // after the child has ended. On a timeout the result is empty, so the caller's comparison fails
  // instead of hanging. An empty argument comes back as an empty string.
  std::vector<std::string> WaitForRecord() {
    const fs::path record = root_ / "record";
    for (int i = 0; i < 500 && !fs::exists(record); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path bin_;
  fs::path data_;
};

TEST_F(RelaunchTest, ChoosesTheProgramBySizeOfTheInstalledExecutable) {
  const struct {
    std::string what;
    // With nullopt, no default.xex is created.
    std::optional<std::uintmax_t> xex_size;
    const char* running;
    std::function<void(const fs::path&)> alter_bin;
    const char* expected;
  } cases[] = {
      {"USA data from tarnwell", kUsaXexSize, "tarnwell", {}, "tarnwell_usa"},
      {"USA data from tarnwell_usa", kUsaXexSize, "tarnwell_usa", {}, "tarnwell_usa"},
      {"European data from tarnwell_usa", kEuropeXexSize, "tarnwell_usa", {}, "tarnwell"},
      {"European data from tarnwell", kEuropeXexSize, "tarnwell", {}, "tarnwell"},
      {"other size", kEuropeXexSize + 1, "tarnwell_usa", {}, "tarnwell_usa"},
      {"no executable installed", std::nullopt, "tarnwell", {}, "tarnwell"},
      {"USA program missing", kUsaXexSize, "tarnwell",
       [](const fs::path& bin) { fs::remove(bin / "tarnwell_usa"); }, "tarnwell"},
      {"USA program is a folder", kUsaXexSize, "tarnwell",
       [](const fs::path& bin) {
         // A folder of the right name exists but cannot be run, so a plain existence check would
         // choose wrongly.
         fs::remove(bin / "tarnwell_usa");
         fs::create_directory(bin / "tarnwell_usa");
       },
       "tarnwell"},
      {"USA program is a link", kUsaXexSize, "tarnwell",
       [](const fs::path& bin) {
         // The link leads to a working program, yet the running one is expected: the link itself
         // rules the target out.
         fs::rename(bin / "tarnwell_usa", bin / "real_usa");
         fs::create_symlink(bin / "real_usa", bin / "tarnwell_usa");
       },
       "tarnwell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp has already run once for the test, so both folders are cleared before it fills them
    // again; this also undoes the previous case's changes.
    fs::remove_all(bin_);
    fs::remove_all(data_);
    SetUp();
    if (c.xex_size) InstallXexOfSize(*c.xex_size);
    if (c.alter_bin) c.alter_bin(bin_);
    EXPECT_EQ(ChooseRelaunchTarget(bin_ / c.running, data_), bin_ / c.expected);
  }
}

TEST_F(RelaunchTest, StartsTheMatchingProgramWithTheSameArgumentsAndEnds) {
  InstallXexOfSize(kUsaXexSize);
  const std::vector<std::string> arguments = {"--game_data_root", "/games/with space/assets",
                                              "--flag=\"quoted\""};
  EXPECT_EQ(RunRelaunch(bin_ / "tarnwell", arguments), 0);
  std::vector<std::string> expected = {(bin_ / "tarnwell_usa").string()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(WaitForRecord(), expected);
  EXPECT_NE(LogText().find("Game data installed; starting tarnwell_usa to pick up the files."),
            std::string::npos)
      << LogText();
}

TEST_F(RelaunchTest, WithoutArgumentsStartsTheTargetAlone) {
  // 123 bytes matches neither edition, so the running program is its own target.
  InstallXexOfSize(123);
  EXPECT_EQ(RunRelaunch(bin_ / "tarnwell", {}), 0);
  EXPECT_EQ(WaitForRecord(), std::vector<std::string>{(bin_ / "tarnwell").string()});
}

// The wizard's "Continue" after an install of USA data, in a program that finds its own path
// and arguments as a started program does: it starts tarnwell_usa with the same arguments, or,
// when that cannot start, resumes in the same process with the wizard's paths.
TEST_F(RelaunchTest, ContinueStartsTheMatchingProgramOrResumes) {
  const fs::path image = SaveTree({{"default.xex", XexBytes(kUsaXexSize)}});
  FakeZenity zenity(root_ / "zenity", image);
  fs::remove(bin_ / "tarnwell");
  fs::copy_file(TW_RELAUNCH_DRIVER, bin_ / "tarnwell");
  // The starting case must come first, because the permissions removed for the other are not
  // restored.
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "tarnwell_usa starts" : "tarnwell_usa cannot start");
    fs::remove_all(data_);
    // A record left from the first pass would make the second look as if a program had started.
    fs::remove(root_ / "record");
    if (!starts) fs::permissions(bin_ / "tarnwell_usa", fs::perms::owner_read);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TW_RELAUNCH_RECORD", (root_ / "record").c_str(), 1);
      setenv("TW_TEST_GAME_DATA", data_.c_str(), 1);
      const std::string program = (bin_ / "tarnwell").string();
      // The final empty argument checks that the relaunch neither drops it nor merges it with its
      // neighbour.
      execl(program.c_str(), program.c_str(), "--game_data_root", "with space", "", nullptr);
      _exit(6);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(fs::file_size(data_ / "default.xex"), kUsaXexSize);
    if (starts) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{(bin_ / "tarnwell_usa").string(),
                                                           "--game_data_root", "with space", ""}));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 3);
      EXPECT_FALSE(fs::exists(root_ / "record"));
    }
  }
}

TEST_F(RelaunchTest, ResumesInThisProcessWhenTheStartFails) {
  InstallXexOfSize(kEuropeXexSize);
  // Without execute permission the file is still chosen for European data, but starting it fails
  // with EACCES, the number expected in the log.
  fs::permissions(bin_ / "tarnwell", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(RunRelaunch(bin_ / "tarnwell_usa", {"--x"}), 3);
  EXPECT_FALSE(fs::exists(root_ / "record"));
  EXPECT_NE(LogText().find("Failed to start tarnwell after install (Win32 error " +
                           std::to_string(EACCES) + "); resuming inline."),
            std::string::npos)
      << LogText();
}

}  // namespace
}  // namespace tarnwell::testing
