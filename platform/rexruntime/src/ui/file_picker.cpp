/*
 * Asks the player for a file and blocks until there is an answer. PickOpenFile runs zenity as a
 * child process when PATH has it and reads the chosen path from its output. Otherwise it shows a
 * text field in the program's own window and runs the event loop itself until the dialog sets its
 * done flag. Both ways return an empty path when nothing was chosen.
 */
#include "rex/ui/file_picker.h"

#include <SDL2/SDL_timer.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core_log.h"
#include "rex/ui/imgui_dialog.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"

namespace rex::ui {
namespace {

// Tries the folders of PATH in order and returns the first match that access() reports as
// executable. Empty entries are skipped, so the current folder is not searched through them.
std::optional<std::filesystem::path> FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs the program and returns its standard output; none when it could not run or exited
// with a non-zero code (zenity's answer to Cancel).
std::optional<std::string> RunAndCapture(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  // The argument array is built before the fork, so the child has nothing to allocate between fork
  // and exec. Its pointers lead into program_text and copies, which must stay unchanged until
  // then.
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv.data());
    // Reached only when execv failed. The non-zero code makes the parent return none, and _exit
    // skips the exit handlers and stream buffers inherited from the parent.
    _exit(127);
  }
  // The parent's write end has to go first: while it is open, the read below would never see the
  // end of the output.
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  // Waited for only after the output is read to its end, since a child blocked on a full pipe
  // would never exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// Cancel and a failed run both give an empty path; the text field is not tried after either.
std::filesystem::path PickWithZenity(const std::filesystem::path& zenity,
                                     const FilePickerOptions& options) {
  std::vector<std::string> arguments = {"--file-selection"};
  if (!options.title.empty()) arguments.push_back("--title=" + options.title);
  for (const auto& [description, pattern] : options.filters) {
    // A description "Images" with the pattern "*.png" becomes "--file-filter=Images | *.png".
    arguments.push_back("--file-filter=" + description + " | " + pattern);
  }
  std::optional<std::string> output = RunAndCapture(zenity, arguments);
  if (!output) return {};
  // The line end that zenity prints after the path would otherwise become part of the file name.
  while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) {
    output->pop_back();
  }
  return std::filesystem::path(*output);
}

// Asks for a path in a text field. It reports through two references to the caller's variables,
// which must outlive it: done_ ends the caller's loop, and result_ stays empty on Cancel.
class PathFieldDialog final : public ImGuiDialog {
 public:
  PathFieldDialog(ImGuiDrawer* drawer, std::string title, bool& done, std::string& result)
      : ImGuiDialog(drawer), title_(std::move(title)), done_(done), result_(result) {}

  void OnDraw(ImGuiIO& io) override {
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const char* title = title_.empty() ? "Select a file" : title_.c_str();
    if (ImGui::Begin(title, nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("Path of the file:");
      ImGui::SetNextItemWidth(480.0f);
      if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
      bool entered =
          ImGui::InputText("##path", path_, sizeof(path_), ImGuiInputTextFlags_EnterReturnsTrue);
      std::error_code error;
      // Checked anew in each frame; with the error code, a path that cannot be examined counts as
      // missing instead of throwing.
      bool exists = std::filesystem::is_regular_file(path_, error);
      if (!exists && path_[0]) ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "No such file.");
      // The button stands before `entered` so that it is still drawn in the frame where Enter is
      // pressed. Neither has an effect until the file exists.
      if ((ImGui::Button("OK") || entered) && exists) {
        result_ = path_;
        done_ = true;
      }
      ImGui::SameLine();
      if (ImGui::Button("Cancel")) done_ = true;
    }
    ImGui::End();
  }

 private:
  std::string title_;
  bool& done_;
  std::string& result_;
  // Holds up to 1023 bytes of path and the terminating zero.
  char path_[1024] = {};
};

std::filesystem::path PickWithPathField(ImGuiDrawer* drawer, const FilePickerOptions& options) {
  Window* window = drawer ? drawer->window() : nullptr;
  auto* context = window ? dynamic_cast<SDLWindowedAppContext*>(&window->app_context()) : nullptr;
  if (!context) {
    log::Error("File picker: no zenity and no window to ask in");
    return {};
  }
  bool done = false;
  std::string result;
  // Lives on the stack, so it must not be ended with Close(), which would have it deleted; its
  // destructor takes it off the drawer. Closing the window or quitting also ends the loop, with
  // the result still empty.
  PathFieldDialog dialog(drawer, options.title, done, result);
  // A nested loop keeps the window alive while the player types; the call stays blocking.
  while (!done && window->IsOpen() && !context->HasQuitFromUIThread()) {
    context->PumpEvents();
    window->Paint();
    // Keeps the loop from taking a whole processor core while it waits.
    SDL_Delay(10);
  }
  return std::filesystem::path(result);
}

}  // namespace

std::filesystem::path PickOpenFile(ImGuiDrawer* imgui_drawer, const FilePickerOptions& options) {
  if (std::optional<std::filesystem::path> zenity = FindOnPath("zenity")) {
    return PickWithZenity(*zenity, options);
  }
  return PickWithPathField(imgui_drawer, options);
}

}  // namespace rex::ui
