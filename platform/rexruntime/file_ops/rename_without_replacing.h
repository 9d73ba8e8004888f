// A rename that never replaces what is at the new name, for moves that must lose nothing (the
// logs of earlier runs, a migrated profile put in place).
#pragma once

#include <filesystem>
#include <system_error>

namespace rex {

// Renames `from` to `to` unless something (a file, a folder, a link) is at `to`; then `ec` is
// EEXIST and nothing moves. On file systems without the kernel's no-replace rename the check
// comes first and the rename after, so callers that race with others take turns themselves.
void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::error_code& ec);

}  // namespace rex
