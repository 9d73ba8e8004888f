// launcher.ini: the settings only the launcher uses.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/settings_file.h"

namespace launcher {

// Key (lower case) -> value, one entry per key.
using LauncherIniMap = std::map<std::string, std::string>;

// The process-wide map.
LauncherIniMap& LauncherIni();

// Empties the map and fills it from the file; Missing and Unreadable leave it empty.
FileReadResult ReadLauncherIni(const std::filesystem::path& path);

// Rewrites the whole file from the map (CR LF). Refuses to replace a file that
// exists but cannot be read, or that is read-only. False when nothing was written.
bool WriteLauncherIni(const std::filesystem::path& path);

// Prompt style from the map: launcher_prompt_style, else the older
// launcher_key_prompts ("off" -> "xbox"), else "keyboard".
std::string ResolvePromptStyle();

// Exactly "keyboard", "xbox", "ps_fullsolid", "ps_solid" or "ps_outline".
bool IsPromptStyle(std::string_view text);

}  // namespace launcher
