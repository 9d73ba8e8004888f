#include "program_runner.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "display_connection.h"

extern char** environ;

namespace fs = std::filesystem;

namespace shell_test {

namespace {

using Clock = std::chrono::steady_clock;

// How long the display may take to answer while a window is looked for. It is shared by every
// test running at once, and a loaded machine has stalled it for seconds; one that does not
// answer in this long is broken.
constexpr std::chrono::seconds kDisplayAnswerTimeout{20};
constexpr std::chrono::milliseconds kPollPeriod{50};
// The lines of the log that a failed test shows.
constexpr size_t kLogLinesShown = 40;

// The last `count` lines of `text`.
std::string LastLines(const std::string& text, size_t count) {
  size_t from = text.size();
  if (from > 0 && text[from - 1] == '\n') --from;
  for (size_t lines = 0; from > 0 && lines < count; --from) {
    if (text[from - 1] == '\n' && ++lines == count) break;
  }
  return text.substr(from);
}

}  // namespace

Installation::Installation(const fs::path& program) : program_name_(program.filename()) {
  std::string pattern = (fs::temp_directory_path() / "tw_shell_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  folder_ = pattern;
  // A hard link where the file system allows one: the program never writes its own file, and
  // parallel tests would otherwise copy it each time (140 MB when built with AddressSanitizer).
  std::error_code not_linked;
  fs::create_hard_link(program, executable(), not_linked);
  if (not_linked) {
    fs::copy_file(program, executable());
    fs::permissions(executable(), fs::perms::owner_all, fs::perm_options::add);
  }
}

Installation::~Installation() {
  if (::testing::Test::HasFailure()) {
    std::cout << "The run folder is kept: " << folder_.string() << "\nThe last lines of "
              << log_path().string() << ":\n"
              << LastLines(ReadLog(), kLogLinesShown) << std::endl;
    return;
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

fs::path Installation::executable() const { return folder_ / program_name_; }

fs::path Installation::log_path() const { return folder_ / "logs" / "tarnwell.log"; }

void Installation::WriteGameData(tw::guest::Region region, const fs::path& relative) {
  fs::create_directories(folder_ / relative);
  std::string error;
  if (!tw::guest::WriteStandinXex(region, folder_ / relative / "default.xex", &error)) {
    throw std::runtime_error("stand-in default.xex: " + error);
  }
}

void Installation::WriteFile(const fs::path& relative, const std::string& text) {
  const fs::path path = folder_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Installation::ReadLog() const {
  std::ifstream in(log_path(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

RunningProgram::RunningProgram(const Installation& installation, pid_t pid,
                               Clock::time_point deadline)
    : installation_(installation), pid_(pid), deadline_(deadline) {
  struct stat earlier {};
  if (::stat(installation_.log_path().c_str(), &earlier) == 0) earlier_log_inode_ = earlier.st_ino;
}

RunningProgram::~RunningProgram() = default;

uint32_t RunningProgram::FindWindow(const std::string& title_part, const char* purpose) {
  if (display_failed_) return 0;
  const Clock::time_point asked = Clock::now();
  const Clock::time_point deadline = std::min(deadline_, asked + kDisplayAnswerTimeout);
  std::string error;
  if (!display_) display_ = rex::test::DisplayConnection::Open(deadline, error);
  std::optional<uint32_t> window;
  if (display_) window = display_->FindWindow({pid_, title_part}, deadline, error);
  if (!window) {
    display_failed_ = true;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ADD_FAILURE() << "waited " << waited.count() << " ms for the display, to " << purpose
                  << " the window of process " << pid_ << " whose title holds \"" << title_part
                  << "\": " << error;
    return 0;
  }
  return *window;
}

bool RunningProgram::RequestWindowClose(const std::string& title_part) {
  const uint32_t window = FindWindow(title_part, "close");
  if (window != 0) display_->SendCloseRequest(window);
  return window != 0;
}

bool RunningProgram::SendPointerMotion(const std::string& title_part, int x, int y) {
  const uint32_t window = FindWindow(title_part, "move the pointer over");
  if (window != 0) display_->SendPointerMotion(window, x, y);
  return window != 0;
}

bool RunningProgram::LogHas(const std::string& text) {
  // The log of an earlier run is moved aside once the program's own opens; until then the file
  // is the earlier one.
  struct stat now {};
  if (::stat(installation_.log_path().c_str(), &now) != 0 || now.st_ino == earlier_log_inode_) {
    return false;
  }
  if (now.st_ino != log_inode_ || static_cast<uint64_t>(now.st_size) < log_.size()) {
    log_inode_ = now.st_ino;
    log_.clear();
  }
  std::ifstream in(installation_.log_path(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(log_.size()));
  log_.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return log_.find(text) != std::string::npos;
}

RunResult Run(const Installation& installation, const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos) {
      env[text.substr(0, eq)] = text.substr(eq + 1);
    }
  }
  // Start-up failures must not wait for someone to click a message box away.
  env["REX_MESSAGE_BOX_LOG_ONLY"] = "1";
  for (const std::string& name : options.unset_env) {
    env.erase(name);
  }
  for (const auto& [name, value] : options.env) {
    env[name] = value;
  }

  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) {
    env_text.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& text : env_text) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);

  std::string exe = installation.executable().string();
  std::vector<std::string> args_text{exe};
  args_text.insert(args_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& text : args_text) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  const Clock::time_point deadline = Clock::now() + options.timeout;
  const pid_t pid = fork();
  if (pid == 0) {
    // A test that dies must not leave its program running and holding ctest's pipe.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(installation.folder().c_str()) != 0) {
      _exit(127);
    }
    // The program meets a file-size limit as a player's shell hands it on: the signal at its
    // default, whatever this test process does with it.
    signal(SIGXFSZ, SIG_DFL);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(127);
      }
    }
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  RunResult result;
  RunningProgram program(installation, pid, deadline);
  bool polling = static_cast<bool>(options.while_running);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return result;
    }
    const bool late = Clock::now() >= deadline;
    if (late || program.display_failed()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = late;
      if (late) {
        ADD_FAILURE() << installation.executable().filename().string() << " did not end within "
                      << options.timeout.count() << " ms and was killed";
      }
      return result;
    }
    if (polling && options.while_running(program)) {
      polling = false;
    }
    std::this_thread::sleep_until(std::min(deadline, Clock::now() + kPollPeriod));
  }
}

std::vector<std::string> LinesWith(const std::string& log, const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(needle) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

bool Contains(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

::testing::AssertionResult InOrder(const std::string& log,
                                   const std::vector<std::string>& needles) {
  std::size_t from = 0;
  for (const std::string& needle : needles) {
    const std::size_t at = log.find(needle, from);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << "missing (in order): \"" << needle << "\"\n" << log;
    }
    from = at + needle.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace shell_test
