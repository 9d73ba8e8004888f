// The names of every setting the game programs register (the runtime's, the shell's, the hooks',
// the renderer's and the guest module's; both regions register the same). The game reads a
// table of tarnwell.toml named for one of them as that setting's value, and any other table as
// a table of settings; the launcher needs the same list to read the file as the game does, and
// it has no registry of the game's to ask.
#pragma once

#include <span>
#include <string_view>

namespace tarnwell {

// In byte order, each name once.
std::span<const std::string_view> GameSettingNames();

// Whether the game programs register a setting of this name (same bytes).
bool IsGameSettingName(std::string_view name);

}  // namespace tarnwell
