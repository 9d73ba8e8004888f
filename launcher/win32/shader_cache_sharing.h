// Sending the player's shader cache to the project, with consent.
#pragma once

#include <filesystem>
#include <string>

namespace launcher {

// The webhook address from the file beside the launcher; empty in an
// installation without one, which offers no sharing.
std::string ShareEndpoint();

// Asks once for consent, then sends a changed shader cache in the background;
// does nothing and asks nothing in an installation without an address.
void ShareShaderCache();

// The same for the launcher in `launcher_folder`, sending to `endpoint`.
void ShareShaderCacheTo(const std::filesystem::path& launcher_folder, const std::string& endpoint);

}  // namespace launcher
