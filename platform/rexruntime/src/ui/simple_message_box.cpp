#include "rex/ui/simple_message_box.h"

#include <SDL2/SDL_messagebox.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core_log.h"

namespace rex {
namespace {

bool LogOnly() {
  if (std::getenv("REX_MESSAGE_BOX_LOG_ONLY")) return true;
  const char* display = std::getenv("DISPLAY");
  return !display || !*display;
}

std::string BoxTitle() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("Message") : exe.stem().string();
}

// "Message box: text", or "Message box (caption): text" for a caption of the caller's.
void LogMessage(SimpleMessageBoxType type, std::string_view message, std::string_view caption) {
  const std::string line = caption.empty() ? fmt::format("Message box: {}", message)
                                           : fmt::format("Message box ({}): {}", caption, message);
  switch (type) {
    case SimpleMessageBoxType::kError:
      ui::log::Error("{}", line);
      break;
    case SimpleMessageBoxType::kWarning:
      ui::log::Warn("{}", line);
      break;
    default:
      ui::log::Info("{}", line);
      break;
  }
}

void ShowBox(SimpleMessageBoxType type, std::string_view message, std::string_view caption) {
  if (LogOnly()) {
    LogMessage(type, message, caption);
    return;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if (type == SimpleMessageBoxType::kError) flags = SDL_MESSAGEBOX_ERROR;
  if (type == SimpleMessageBoxType::kWarning) flags = SDL_MESSAGEBOX_WARNING;
  const std::string text(message);
  const std::string title = caption.empty() ? BoxTitle() : std::string(caption);
  if (SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0) {
    LogMessage(type, message, caption);
  }
}

}  // namespace

void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message) {
  ShowBox(type, message, {});
}

void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message,
                          std::string_view caption) {
  ShowBox(type, message, caption);
}

}  // namespace rex
