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

// SDL's X11 box makes each line of the text one line of the box, however long: a start-up message
// with a long path and a quoted line of the settings file ran past the screen, its OK button
// with it. Windows wraps a message box's lines itself; here they are wrapped at this many
// characters, which fit a 1280-pixel screen.
constexpr std::size_t kBoxLineCharacters = 100;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text with a line break where a line would pass kBoxLineCharacters: at the last blank that
// keeps it within them, or inside a word (a path) longer than a line. Characters are counted as
// UTF-8 code points, which are never split.
std::string WrapForBox(std::string_view text) {
  std::string wrapped;
  std::size_t characters = 0;                  // on the current line
  std::size_t last_blank = std::string::npos;  // in `wrapped`, on the current line
  std::size_t characters_after_blank = 0;
  for (const char c : text) {
    if (c == '\n') {
      characters = 0;
      last_blank = std::string::npos;
    } else if (!IsContinuationByte(c)) {
      if (characters == kBoxLineCharacters) {
        if (c == ' ') {
          wrapped += '\n';
          characters = 0;
          last_blank = std::string::npos;
          continue;
        }
        if (last_blank != std::string::npos) {
          wrapped[last_blank] = '\n';
          characters = characters_after_blank;
        } else {
          wrapped += '\n';
          characters = 0;
        }
        last_blank = std::string::npos;
      }
      ++characters;
      ++characters_after_blank;
      if (c == ' ') {
        last_blank = wrapped.size();
        characters_after_blank = 0;
      }
    }
    wrapped += c;
  }
  return wrapped;
}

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
  const std::string text = WrapForBox(message);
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
