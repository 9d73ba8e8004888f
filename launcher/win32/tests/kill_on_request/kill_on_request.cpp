// Kills processes with SIGKILL when a Wine test asks, run natively:
//
//   tw_kill_on_request -- COMMAND [ARGS...]
//
// It makes a fresh folder, runs COMMAND with TW_TEST_KILL_DIR naming it, and
// while COMMAND runs watches for the file "request" there. A request holds a
// token: every process of this user whose command line contains it is sent
// SIGKILL, and the answer "killed N" (N processes) is written to "answer"
// (whole, then renamed into place) after the request was removed. A Windows
// program cannot send a Unix signal itself; the test gives each process it
// may want killed a token of its own on its command line. When COMMAND ends
// the folder is removed, and the exit code is COMMAND's.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A request is taken within this time of its writing, so that the point at
// which the test asks is the point at which the process dies.
constexpr auto kPoll = std::chrono::microseconds(500);

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int KillHolders(const std::string& token) {
  int killed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    std::string command = ReadWhole(entry.path() / "cmdline");
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    if (command.find(token) != std::string::npos && kill(pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

void Answer(const fs::path& folder, int killed) {
  const fs::path aside = folder / "answer.tmp";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << "killed " << killed << "\n";
  }
  fs::rename(aside, folder / "answer");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
    std::fprintf(stderr, "usage: tw_kill_on_request -- COMMAND...\n");
    return 2;
  }
  char folder_template[] = "/tmp/tw-kill-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) {
    std::perror("tw_kill_on_request: mkdtemp");
    return 2;
  }
  const fs::path folder = folder_template;
  setenv("TW_TEST_KILL_DIR", folder.c_str(), 1);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::perror("tw_kill_on_request: spawn");
    fs::remove_all(folder);
    return 2;
  }
  const fs::path request = folder / "request";
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    std::error_code error;
    if (!fs::exists(request, error)) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    const std::string token = ReadWhole(request);
    fs::remove(request, error);
    Answer(folder, token.empty() ? 0 : KillHolders(token));
  }
  fs::remove_all(folder);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
