// Which names from an update archive may become files, and where.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// True when `alias` has the form of a short (8.3) name that Windows or Wine
// may give `name` in the same folder ("LONGFI~1.TXT", "LO1A2B~1.TXT" or
// "LONG~K3X.TXT" for "LongFileName.txt"): a name with a '~' in its stem
// whose stem before the '~' begins the long name's and whose extension
// begins the long name's. Case is ignored; a name that is itself a valid
// 8.3 name is given no short name.
bool MayBeShortNameOf(std::string_view alias, std::string_view name);

// Two names among `comparable` (ComparableArchiveName forms, case folded by
// the caller beyond ASCII) where a path component of one may be the short
// name of a component of the other in the same folder; their indexes, the
// short one first.
std::optional<std::pair<std::size_t, std::size_t>> FindShortNameAlias(
    const std::vector<std::string>& comparable);

}  // namespace launcher
