#include "rex/ui/simple_message_box.h"

#include <SDL2/SDL_messagebox.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/nul_escape.h"
#include "core_log.h"
#include "display_presence.h"

namespace rex {
namespace {

// SDL's X11 box makes each line of the text one line of the box, however long: a start-up message
// with a long path and a quoted line of the settings file ran past the screen, its OK button
// with it. Windows wraps a message box's lines itself; here they are wrapped at this many
// characters, which fit a 1280-pixel screen.
constexpr std::size_t kBoxLineCharacters = 100;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at the start of `text`; 0 when it is not one (a stray byte,
// an overlong or cut sequence, a surrogate, a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code_point = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuationByte(text[i])) return 0;
    code_point = code_point << 6 | (byte(i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// The text with every byte that is no part of a UTF-8 sequence replaced by U+FFFD: the box
// shows no text at all that is not UTF-8 (a settings line with such bytes, quoted in its
// warning, left the player with no box).
std::string ValidUtf8(std::string_view text) {
  std::string valid;
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      valid.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return valid;
}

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

// SDL shows its box through a helper program whose failure it does not see, so a box for a
// display that cannot be reached would be lost without a word: it goes to the log instead.
bool LogOnly() {
  if (std::getenv("REX_MESSAGE_BOX_LOG_ONLY")) return true;
  return !ui::CanReachDisplay();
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
  const std::string text = MessageBoxText(message);
  const std::string title = caption.empty() ? BoxTitle() : std::string(caption);
  if (SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0) {
    LogMessage(type, message, caption);
  }
}

}  // namespace

std::string MessageBoxText(std::string_view message) {
  return WrapForBox(WithNulsEscaped(ValidUtf8(message)));
}

void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message) {
  ShowBox(type, message, {});
}

void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message,
                          std::string_view caption) {
  ShowBox(type, message, caption);
}

}  // namespace rex
