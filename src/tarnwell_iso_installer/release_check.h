// Which release of the game a disc holds, told from its default.xex, against the release the
// running program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwell_iso_installer.h"

namespace tarnwell {

// The first four bytes of every executable the game's releases ship.
inline constexpr std::string_view kXexMagic = "XEX2";

// Reads `count` bytes at an offset inside one file; false when the file does not hold them.
using FileReader = std::function<bool(std::uint64_t offset, void* data, std::size_t count)>;

// The entry point that an XEX2 file's optional headers name; none when its header is cut
// short or names none.
std::optional<std::uint32_t> XexEntryPoint(const FileReader& read, std::uint64_t file_size);

// Whether the disc whose default.xex names `entry_point` and has `xex_size` bytes may be
// installed for the release of the check; false with the refusal in `error` otherwise.
bool DiscFitsRelease(const ReleaseCheck& check, std::uint32_t entry_point, std::uintmax_t xex_size,
                     std::string& error);

// Whether the game data in `root`, whose default.xex the runtime is about to load, is of the
// release of the check; false with the cause in `error` otherwise, where `folder` names the
// root. A default.xex that cannot be read, is no XEX2 file, or whose header is cut short or names
// no entry point passes: its load names what is wrong with it.
bool InstalledDataFitsRelease(const ReleaseCheck& check, const std::filesystem::path& root,
                              const std::string& folder, std::string& error);

// The release that is not `own`.
const GameRelease& OtherRelease(const GameRelease& own);

// The game program `program` in `folder`, when it is there as a file (not a link, not a
// folder).
std::optional<std::filesystem::path> ProgramBeside(const std::filesystem::path& folder,
                                                   const char* program);

}  // namespace tarnwell
