// What the player is told about a tarnwell.toml that the game cannot read or
// that a save left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/game_toml_reader.h"
#include "core/settings_toml_save.h"
#include "core/text.h"

namespace launcher {

// Texts of the notices (translation keys).
inline constexpr const char* kNotTomlNoticeText =
    "The game cannot read its settings file, so it will start with default settings. The "
    "launcher left the file unchanged:";
inline constexpr const char* kFirstBadLineText = "First line that is not valid TOML, line ";
inline constexpr const char* kUtf16Reason =
    "It is saved as UTF-16; the game reads UTF-8. Save it as UTF-8 in a text editor.";
inline constexpr const char* kLoneCarriageReturnReason =
    " ends with a carriage return (CR) alone; the game reads only lines that end with LF or CR "
    "LF. Save the file with Windows (CR LF) line ends in a text editor:";
inline constexpr const char* kSavedButNotReadText =
    "The settings were saved, but the game still cannot read its settings file, so it will start "
    "with default settings until line ";
inline constexpr const char* kSavedButNotReadEnd = " is corrected:";
inline constexpr const char* kFirstRunSavedText =
    "The launcher saved its first-run settings (the Steam Deck preset or the native renderer) "
    "into the settings file, but the game still cannot read it, so it will start with default "
    "settings until line ";
inline constexpr const char* kUnreadableValueText =
    "The game cannot read this value, so nothing was saved. Correct the field and save again.";
inline constexpr const char* kOutOfRangeStart = "Here the game takes values from ";
inline constexpr const char* kOutOfRangeMiddle = " to ";
inline constexpr const char* kOutOfRangeEnd =
    ", so nothing was saved. Correct the field and save again.";
inline constexpr const char* kNotReadBackValueText =
    "The game would not read the value shown here from the saved file, so nothing was saved.";
inline constexpr const char* kNameTakenText =
    "The settings file uses this name for something other than a setting, so the value cannot "
    "be saved, and nothing was saved.";
inline constexpr const char* kNotSavedText =
    "The settings were not saved, and this file was left as it was:";
inline constexpr const char* kUtf16SaveReason =
    "It is saved as UTF-16; the game reads UTF-8. Save it as UTF-8 in a text editor, then save "
    "the settings again.";
inline constexpr const char* kNotTextReason =
    "It contains NUL characters (bytes of value 0), so it is not UTF-8 text. Save it as UTF-8 in "
    "a text editor, then save the settings again.";
inline constexpr const char* kLineStart = "Line ";
inline constexpr const char* kUnclosedStringReason =
    " opens a multi-line string that is never closed, so the launcher cannot tell which of the "
    "lines after it are settings. Close the string or remove the line, then save the settings "
    "again.";
inline constexpr const char* kKeysTooDeepReason =
    " holds keys nested deeper than the game reads (more than 256 levels, counting the table "
    "header's parts), so the game cannot read the file. Shorten the keys or remove the line, then "
    "save the settings again.";
inline constexpr const char* kNotReadBackLineReason =
    " of the file as the launcher would save it is one the game cannot read.";
// "It is <size> bytes; the game reads settings files of at most <limit> MiB.", then what to do.
inline constexpr const char* kTooLargeStart = "It is ";
inline constexpr const char* kTooLargeMiddle = " bytes; the game reads settings files of at most ";
inline constexpr const char* kTooLargeReason = " MiB. Make it smaller in a text editor.";
inline constexpr const char* kTooLargeSaveReason =
    " MiB. Make it smaller in a text editor, then save the settings again.";

// A bad line is shown up to this many characters: a line of the file may be
// any length, and the message box grows with it.
inline constexpr std::size_t kShownLineCharacters = 100;

// The start-up notice for a file that is not TOML: the file and what is
// wrong, with its first bad line.
WideString NotTomlNotice(const std::filesystem::path& path, const BadTomlLine& bad_line);

// The start-up notice for a file larger than the game reads, so that it
// runs on its defaults: the file and its size in bytes.
WideString TooLargeNotice(const std::filesystem::path& path, std::uintmax_t size);

// The notice after a save into a file that the game still cannot read
// (SaveResult::game_refusal): the edits are kept, and the line to mend.
WideString SavedButNotReadNotice(const std::filesystem::path& path, const BadTomlLine& bad_line);

// The start window's notice on a file that the game could not read when the
// start-up repair left it alone, as `at_repair`, for `bad_line`. A first-run
// step may have saved into it since: then the notice says so, with the line
// the game's reader stops at now. Unchanged (or no longer readable by the
// launcher): NotTomlNotice. None when the game reads the file now.
std::optional<WideString> StartNotice(const std::filesystem::path& path,
                                      const std::string& at_repair, const BadTomlLine& bad_line);

// Why a save of `path` wrote nothing, for every status but Saved and
// WriteFailed (which has its own message box). Names the row's label for
// the refusals of one setting.
WideString SaveRefusalText(const std::filesystem::path& path, const SaveResult& result);

}  // namespace launcher
