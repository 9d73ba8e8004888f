// Sending the player's shader cache to the project, with consent.
#pragma once

#include <filesystem>
#include <string>

namespace launcher {

// Asks once for consent, then sends a changed shader cache in the background;
// does nothing in a build without a sharing address.
void ShareShaderCache();

// The same for the launcher in `launcher_folder`, sending to `endpoint`.
void ShareShaderCacheTo(const std::filesystem::path& launcher_folder, const std::string& endpoint);

}  // namespace launcher
