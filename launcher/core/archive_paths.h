// Which names from an update archive may become files, and where.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The entry name as a relative path of '/'-separated components, with empty
// and "." components dropped; nothing when the name could leave the folder
// it is extracted into or name something other than a plain file there: an
// absolute path, a drive letter or stream (':'), two dots in a row anywhere,
// characters Windows forbids in names, a component ending in a dot or blank
// (which Windows strips), or a device name such as CON or LPT1.
std::optional<std::string> SafeArchivePath(std::string_view name);

// The entry name reduced to what Windows resolves it to, apart from case:
// components split at '/' and '\', trailing dots and blanks cut from each,
// empty and "." components dropped, joined with '/'. Two names that are equal
// after this and a case-insensitive comparison name one file on Windows.
std::string ComparableArchiveName(std::string_view name);

}  // namespace launcher
