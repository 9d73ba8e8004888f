#include "program_runner.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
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
// The lines of the log that a failed test shows, and of the log and the standard error that the
// failure of a run killed at its deadline shows.
constexpr size_t kLogLinesShown = 40;
constexpr size_t kKilledRunLinesShown = 15;
// How much of the program's standard error is kept for a failure.
constexpr size_t kOutputTailBytes = 64 * 1024;

// The last `count` lines of `text`.
std::string LastLines(const std::string& text, size_t count) {
  size_t from = text.size();
  if (from > 0 && text[from - 1] == '\n') --from;
  for (size_t lines = 0; from > 0 && lines < count; --from) {
    if (text[from - 1] == '\n' && ++lines == count) break;
  }
  return text.substr(from);
}

// The program's standard error: written into a file in memory, copied to the test's own as it
// comes (so a sanitizer's report still reaches ctest's output) and its end kept for a failure.
// A program that the game starts writes to the same file, which needs no reader. A run that
// limits the size of the files the program writes leaves it the test's standard error: the
// limit would cut a file of ours too, and never cuts a player's console.
class ProgramOutput {
 public:
  explicit ProgramOutput(bool kept)
      : fd_(kept ? ::memfd_create("program stderr", MFD_CLOEXEC) : -1) {}
  ~ProgramOutput() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;

  // The descriptor the program gets as its standard error; -1 when it is not kept or none could
  // be made, and the program then writes to the test's.
  int fd() const { return fd_; }

  // Copies what the program wrote since the last call to the test's standard error.
  void Forward() {
    if (fd_ < 0) return;
    char chunk[4096];
    for (ssize_t n; (n = ::pread(fd_, chunk, sizeof chunk, forwarded_)) > 0; forwarded_ += n) {
      for (ssize_t written = 0, w; written < n; written += w) {
        if ((w = ::write(STDERR_FILENO, chunk + written, n - written)) <= 0) break;
      }
      tail_.append(chunk, n);
      if (tail_.size() > 2 * kOutputTailBytes) tail_.erase(0, tail_.size() - kOutputTailBytes);
    }
  }

  const std::string& tail() const { return tail_; }

 private:
  const int fd_;
  off_t forwarded_ = 0;
  std::string tail_;
};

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
  if (window == 0u) {
    Awaiting("a window of process " + std::to_string(pid_) + " whose title holds \"" + title_part +
             "\" (to " + purpose + " it)");
  }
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

uint32_t RunningProgram::WindowId(const std::string& title_part) {
  return FindWindow(title_part, "use");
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
  if (log_.find(text) != std::string::npos) return true;
  Awaiting("the log line \"" + text + "\"");
  return false;
}

void RunningProgram::Awaiting(const std::string& what) {
  auto named = [&](const Wait& wait) { return wait.what == what; };
  if (std::any_of(waits_.begin(), waits_.end(), named)) return;
  // Awaited in the call before too: since then.
  const auto before = std::find_if(previous_waits_.begin(), previous_waits_.end(), named);
  waits_.push_back({what, before != previous_waits_.end() ? before->since : Clock::now()});
}

void RunningProgram::BeginPoll() {
  previous_waits_ = std::move(waits_);
  waits_.clear();
}

std::string RunningProgram::AwaitedText() const {
  if (waits_.empty()) return "";
  std::ostringstream text;
  const Clock::time_point now = Clock::now();
  for (const Wait& wait : waits_) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait.since);
    text << (&wait == &waits_.front() ? "" : "; ") << wait.what << " (for " << waited.count()
         << " ms)";
  }
  return text.str();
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

  ProgramOutput output(!options.file_size_limit);
  const Clock::time_point deadline = Clock::now() + options.timeout;
  const pid_t pid = fork();
  if (pid == 0) {
    // A test that dies must not leave its program running and holding ctest's pipe.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(installation.folder().c_str()) != 0 ||
        (output.fd() >= 0 && dup2(output.fd(), STDERR_FILENO) < 0)) {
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
    output.Forward();
    if (done == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return result;
    }
    const bool late = Clock::now() >= deadline;
    if (late || program.display_failed()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      output.Forward();
      result.timed_out = late;
      if (late) {
        std::string awaited = "the program to end by itself";
        if (options.while_running && !polling) {
          awaited = "the program to end after the test's last step";
        } else if (options.while_running) {
          awaited = program.AwaitedText();
          if (awaited.empty()) awaited = "the test's next step (it named nothing it awaited)";
        }
        ADD_FAILURE() << installation.executable().filename().string() << " did not end within "
                      << options.timeout.count() << " ms and was killed. The test was waiting for "
                      << awaited << ".\nThe last lines of its log, "
                      << installation.log_path().string() << ":\n"
                      << LastLines(installation.ReadLog(), kKilledRunLinesShown)
                      << "\nThe last lines of its standard error:\n"
                      << (output.fd() >= 0 ? LastLines(output.tail(), kKilledRunLinesShown)
                                           : "(not kept; it is in the test's output)");
      }
      return result;
    }
    if (polling) {
      program.BeginPoll();
      if (options.while_running(program)) polling = false;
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
