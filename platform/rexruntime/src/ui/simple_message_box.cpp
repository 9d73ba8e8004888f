#include "rex/ui/simple_message_box.h"

#include <SDL2/SDL_messagebox.h>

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

void LogMessage(SimpleMessageBoxType type, std::string_view message) {
  switch (type) {
    case SimpleMessageBoxType::kError:
      ui::log::Error("Message box: {}", message);
      break;
    case SimpleMessageBoxType::kWarning:
      ui::log::Warn("Message box: {}", message);
      break;
    default:
      ui::log::Info("Message box: {}", message);
      break;
  }
}

}  // namespace

void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message) {
  if (LogOnly()) {
    LogMessage(type, message);
    return;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if (type == SimpleMessageBoxType::kError) flags = SDL_MESSAGEBOX_ERROR;
  if (type == SimpleMessageBoxType::kWarning) flags = SDL_MESSAGEBOX_WARNING;
  std::string text(message);
  if (SDL_ShowSimpleMessageBox(flags, BoxTitle().c_str(), text.c_str(), nullptr) != 0) {
    LogMessage(type, message);
  }
}

}  // namespace rex
