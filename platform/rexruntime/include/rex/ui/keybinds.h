// Named key binds: a key name ("F3", "Backtick", "A", ...) bound to an action on the UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "rex/ui/ui_event.h"

namespace rex::ui {

// Binds `key` to `action` under `id`, replacing an earlier bind of that id. False when the key
// name is unknown (nothing is bound).
bool RegisterBind(std::string_view id, std::string_view key, std::string_view description,
                  std::function<void()> action);
void UnregisterBind(std::string_view id);
// Runs the binds of the pressed key (key repeats excluded); true when one ran.
bool ProcessKeyEvent(const KeyEvent& event);
// The SDL key code of a bind key name; 0 when unknown.
int KeyCodeFromName(std::string_view key);

}  // namespace rex::ui
