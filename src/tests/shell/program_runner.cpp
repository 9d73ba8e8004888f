#include "program_runner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace shell_test {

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
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

fs::path Installation::executable() const { return folder_ / program_name_; }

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
  std::ifstream in(folder_ / "logs" / "tarnwell.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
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
  for (const std::string& name : options.unset_env) {
    env.erase(name);
  }
  // Start-up failures must not wait for someone to click a message box away.
  env["REX_MESSAGE_BOX_LOG_ONLY"] = "1";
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

  const pid_t pid = fork();
  if (pid == 0) {
    // A test that dies must not leave its program running and holding ctest's pipe.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(installation.folder().c_str()) != 0) {
      _exit(127);
    }
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool polling = static_cast<bool>(options.while_running);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      return result;
    }
    if (polling && options.while_running(pid)) {
      polling = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

// Windows of programs run by parallel tests come and go while the tree is walked;
// Xlib's default handler would end the test process on the first BadWindow.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool OwnedBy(Display* display, Window window, int pid) {
  Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool owned = false;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    owned = count == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
  }
  return owned;
}

bool TitleMatches(Display* display, Window window, const std::string& title_part) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool match = std::strstr(name, title_part.c_str()) != nullptr;
    XFree(name);
    if (match) {
      return true;
    }
  }
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    const bool match = std::strstr(reinterpret_cast<char*>(data), title_part.c_str()) != nullptr;
    XFree(data);
    return match;
  }
  return false;
}

Window FindWindow(Display* display, Window window, int pid, const std::string& title_part) {
  if (OwnedBy(display, window, pid) && TitleMatches(display, window, title_part)) {
    return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int child_count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &child_count) != 0) {
    for (unsigned int i = 0; i < child_count && found == 0; ++i) {
      found = FindWindow(display, children[i], pid, title_part);
    }
    if (children != nullptr) {
      XFree(children);
    }
  }
  return found;
}

// Runs `send` on the window of process `pid` whose title contains `title_part`; false when there
// is none.
bool SendToWindow(int pid, const std::string& title_part,
                  const std::function<void(Display*, Window)>& send) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  XErrorHandler previous_handler = XSetErrorHandler(IgnoreXError);
  const Window window = FindWindow(display, DefaultRootWindow(display), pid, title_part);
  if (window != 0) {
    send(display, window);
    XFlush(display);
  }
  XSync(display, False);
  XSetErrorHandler(previous_handler);
  XCloseDisplay(display);
  return window != 0;
}

}  // namespace

bool RequestWindowClose(int pid, const std::string& title_part) {
  return SendToWindow(pid, title_part, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
}

bool SendPointerMotion(int pid, const std::string& title_part, int x, int y) {
  return SendToWindow(pid, title_part, [x, y](Display* display, Window window) {
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = display;
    event.xmotion.window = window;
    event.xmotion.root = DefaultRootWindow(display);
    event.xmotion.time = CurrentTime;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.same_screen = True;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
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
