// A blocking message box for start-up failures.
#pragma once

#include <string>
#include <string_view>

namespace rex {

enum class SimpleMessageBoxType : int {
  kHelp = 0,
  kWarning = 1,
  kError = 2,
};

// Shows the text in an SDL message box captioned with the program's name. With
// REX_MESSAGE_BOX_LOG_ONLY set (to anything), or when the X display cannot be reached (DISPLAY
// unset, or no server answers there), only logs it ("core", level by type), so unattended runs
// never block and no box is lost unseen.
void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message);
// Same, under the caller's caption; the logged line names the caption.
void ShowSimpleMessageBox(SimpleMessageBoxType type, std::string_view message,
                          std::string_view caption);
// The text a box shows for `message`: every byte that is no part of UTF-8 as U+FFFD, a NUL as
// \0 (the box would end there), lines wrapped at 100 characters.
std::string MessageBoxText(std::string_view message);
// Same, with the box type as a number (0 help, 1 warning, 2 error).
inline void ShowSimpleMessageBox(int type, std::string_view message) {
  ShowSimpleMessageBox(static_cast<SimpleMessageBoxType>(type), message);
}

}  // namespace rex
