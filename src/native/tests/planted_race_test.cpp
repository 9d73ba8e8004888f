// ThreadSanitizer builds: the races planted at the hand-offs of memory to the driver are reported
// under the project's rules, and the hand-offs as the renderer and the window make them are not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// A program under ThreadSanitizer makes its device in seconds; one that takes this long hangs.
constexpr std::chrono::seconds kRunTimeout{120};
// ThreadSanitizer's exit code when it reported something, asked for explicitly.
constexpr int kReportedExitCode = 66;

struct Outcome {
  int exit_code = -1;  // 128 + the signal when one ended it
  std::string output;  // stdout and stderr
};

// Runs the planted-race program with the arguments and the test's environment (where the tsan
// job's rules are), its output read until it ends; kills it past the timeout.
Outcome RunPlanted(const std::vector<std::string>& args) {
  std::vector<std::string> text{TW_PLANTED_RACES_EXE};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string options = "TSAN_OPTIONS=";
  if (const char* inherited = std::getenv("TSAN_OPTIONS")) options += inherited;
  options += ":exitcode=" + std::to_string(kReportedExitCode);
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    if (std::string_view(*entry).rfind("TSAN_OPTIONS=", 0) != 0) envp.push_back(*entry);
  }
  envp.push_back(options.data());
  envp.push_back(nullptr);

  Outcome run;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the program's output";
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{pipe_ends[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "the output of planted_races " << args[0] << " cannot be read";
      kill(pid, SIGKILL);
      break;
    }
    if (ready == 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "planted_races " << args[0] << " did not end within " << kRunTimeout.count()
                    << " s; killed. Its output until then:\n"
                    << run.output;
      break;
    }
    char chunk[4096];
    const ssize_t got = read(pipe_ends[0], chunk, sizeof(chunk));
    if (got > 0) {
      run.output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      open = false;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class PlantedRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the project's rules the planted races would be reported all the same.
    const char* options = std::getenv("TSAN_OPTIONS");
    ASSERT_TRUE(options && std::string(options).find(TW_TSAN_RULES) != std::string::npos)
        << "TSAN_OPTIONS names no " << TW_TSAN_RULES << "; run the tests as scripts/sanitize tsan "
        << "does";
  }
};

TEST_F(PlantedRaceTest, EachHandOffReportsTheRacePlantedThere) {
  const struct {
    const char* hand_off;
    int exit_code;
    std::vector<std::string> report;
  } cases[] = {
      {"upload-ring",
       kReportedExitCode,
       {"WARNING: ThreadSanitizer: data race", "WriteUploadRingBytes", "libvulkan_lvp.so"}},
      {"paint",
       kReportedExitCode,
       {"WARNING: ThreadSanitizer: data race", "WritePresentedImage", "swrast_dri.so"}},
      {"host-data",
       128 + SIGABRT,
       {"rex::ppc::LoadBE32: guest address 00000000", "is not guest memory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hand_off);
    const Outcome run = RunPlanted({c.hand_off});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    for (const std::string& line : c.report) {
      EXPECT_NE(run.output.find(line), std::string::npos) << "no \"" << line << "\" in:\n"
                                                          << run.output;
    }
  }
}

TEST_F(PlantedRaceTest, TheHandOffsAsTheRendererAndTheWindowMakeThemPassTheRules) {
  for (const char* hand_off : {"upload-ring", "paint"}) {
    SCOPED_TRACE(hand_off);
    const Outcome run = RunPlanted({hand_off, "--clean"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find("ThreadSanitizer"), std::string::npos) << run.output;
  }
}

}  // namespace
