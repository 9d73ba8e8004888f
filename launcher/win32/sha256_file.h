// SHA-256 of a file through the system's cryptography provider.
#pragma once

#include <optional>
#include <string>

namespace launcher {

// 64 lower-case hexadecimal digits; nothing when the file cannot be read or
// the provider fails.
std::optional<std::string> Sha256OfFile(const std::wstring& path);

}  // namespace launcher
