/*
 * Keeps a table of key binds by id and runs the actions that belong to a pressed key. Registering
 * turns the key's name into an SDL key code, which ProcessKeyEvent compares with the event's. A
 * mutex guards the table.
 */
#include "rex/ui/keybinds.h"

#include <SDL2/SDL_keyboard.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rex::ui {
namespace {

struct Bind {
  int key_code;
  std::string description;
  std::function<void()> action;
};

std::mutex binds_mutex;
std::map<std::string, Bind, std::less<>> binds;

}  // namespace

// Takes SDL's key names and also "Backtick"; an empty or unknown name gives 0, which RegisterBind
// refuses.
int KeyCodeFromName(std::string_view key) {
  if (key == "Backtick") return SDLK_BACKQUOTE;
  if (key.empty()) return 0;
  std::string name(key);
  SDL_Keycode code = SDL_GetKeyFromName(name.c_str());
  return code == SDLK_UNKNOWN ? 0 : static_cast<int>(code);
}

bool RegisterBind(std::string_view id, std::string_view key, std::string_view description,
                  std::function<void()> action) {
  int key_code = KeyCodeFromName(key);
  if (!key_code || !action) return false;
  std::lock_guard lock(binds_mutex);
  // An id that is already registered gets the new key and action.
  binds.insert_or_assign(std::string(id),
                         Bind{key_code, std::string(description), std::move(action)});
  return true;
}

void UnregisterBind(std::string_view id) {
  std::lock_guard lock(binds_mutex);
  if (auto it = binds.find(id); it != binds.end()) binds.erase(it);
}

bool ProcessKeyEvent(const KeyEvent& event) {
  if (event.is_repeat) return false;
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(binds_mutex);
    for (const auto& [id, bind] : binds) {
      // Several ids may share a key; their actions run in the order of the ids. Copies are taken
      // so that an action may remove its own bind while it runs.
      if (bind.key_code == event.key_code) actions.push_back(bind.action);
    }
  }
  // Actions run without the lock: they may register or unregister binds.
  for (const auto& action : actions) action();
  return !actions.empty();
}

}  // namespace rex::ui
