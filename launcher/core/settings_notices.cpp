/*
 * Joins translated text fragments with paths, numbers and quoted file content into the messages
 * about an unreadable settings file or a refused save. Small helpers build the shared pieces, and
 * the public functions pick the pieces to join by reason or status. StartNotice also reads the
 * file again and asks the game's reader check about it. SaveRefusalText takes label, value and
 * range from the live settings table, so it must run while the table still holds the values that
 * were refused.
 */
#include "core/settings_notices.h"

#include <cstdio>
#include <string>

#include "core/game_toml_reader.h"
#include "core/settings_file.h"
#include "core/settings_schema.h"
#include "settings_file_limit.h"

namespace launcher {
namespace {

// U+2026 as its three UTF-8 bytes, because it is appended before the text is widened.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// At most kShownLineCharacters code points of the line, cut between two.
std::string ShownLine(const std::string& line) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; another byte begins a code point, so a cut
    // there does not split a character.
    const bool starts_character = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    // The count is compared before it is raised: 100 characters pass and the first byte of the
    // 101st triggers the cut. A line of exactly 100 comes back whole, without an ellipsis.
    if (starts_character && characters++ == kShownLineCharacters) {
      return line.substr(0, i) + kEllipsis;
    }
  }
  return line;
}

// The path on a line of its own, then an empty line.
WideString PathLines(const std::filesystem::path& path) {
  std::string lines(1, '\n');
  lines += PathToUtf8(path);
  lines += "\n\n";
  return Utf8ToWide(lines);
}

WideString Number(std::size_t number) { return Utf8ToWide(std::to_string(number)); }

// What is wrong with the line, and the line.
WideString BadLineText(const BadTomlLine& bad_line) {
  const WideString shown = Utf8ToWide(":\n" + ShownLine(bad_line.text));
  switch (bad_line.reason) {
    case BadTomlReason::Utf16Text:
      return Translate(std::string(kUtf16Reason));
    case BadTomlReason::LoneCarriageReturn:
      // This reason text already ends in a colon, so substr(1) drops the one that leads `shown`
      // and keeps its newline.
      return Translate(std::string(kLineStart)) + Number(bad_line.number) +
             Translate(std::string(kLoneCarriageReturnReason)) + shown.substr(1);
    case BadTomlReason::Syntax:
      break;
  }
  return Translate(std::string(kFirstBadLineText)) + Number(bad_line.number) + shown;
}

// A save that the game still cannot read: `lead` (ending "until line "), the
// line, the file and what is wrong there.
WideString SavedButNotRead(const char* lead, const std::filesystem::path& path,
                           const BadTomlLine& bad_line) {
  return Translate(std::string(lead)) + Number(bad_line.number) +
         Translate(std::string(kSavedButNotReadEnd)) + PathLines(path) + BadLineText(bad_line);
}

// The file's size and the game's limit, then `reason` (what to do).
WideString TooLargeText(std::uintmax_t size, const char* reason) {
  // The shift by 20 turns the limit from bytes into whole MiB (1048576 bytes), the unit named in
  // the reason text.
  return Translate(std::string(kTooLargeStart)) + Utf8ToWide(std::to_string(size)) +
         Translate(std::string(kTooLargeMiddle)) +
         Utf8ToWide(std::to_string(rex::kMaxSettingsFileBytes >> 20)) +
         Translate(std::string(reason));
}

// A bound of a row's range as the player types it.
std::string BoundText(double bound) {
  char text[32];
  // "%g" drops trailing zeros, so 8192.0 becomes "8192" and 0.0005 stays "0.0005"; a bound below
  // 0.0001 would appear in exponent form.
  std::snprintf(text, sizeof text, "%g", bound);
  return text;
}

}  // namespace

WideString NotTomlNotice(const std::filesystem::path& path, const BadTomlLine& bad_line) {
  return Translate(std::string(kNotTomlNoticeText)) + PathLines(path) + BadLineText(bad_line);
}

WideString TooLargeNotice(const std::filesystem::path& path, std::uintmax_t size) {
  return Translate(std::string(kNotTomlNoticeText)) + PathLines(path) +
         TooLargeText(size, kTooLargeReason);
}

WideString SavedButNotReadNotice(const std::filesystem::path& path, const BadTomlLine& bad_line) {
  return SavedButNotRead(kSavedButNotReadText, path, bad_line);
}

std::optional<WideString> StartNotice(const std::filesystem::path& path,
                                      const std::string& at_repair, const BadTomlLine& bad_line) {
  std::string now;
  // A failed read and unchanged bytes end alike: `bad_line` is still the best answer, and the
  // reader check is not run again.
  if (ReadFileBytes(path, now) != FileReadResult::Loaded || now == at_repair) {
    return NotTomlNotice(path, bad_line);
  }
  const std::optional<BadTomlLine> bad_now = GameTomlRefusal(now);
  if (!bad_now) return std::nullopt;
  return SavedButNotRead(kFirstRunSavedText, path, *bad_now);
}

WideString SaveRefusalText(const std::filesystem::path& path, const SaveResult& result) {
  // NotReadBack comes in two forms: with a key it concerns one row's value, without one it goes to
  // the second switch, which names a line.
  const bool one_setting =
      !result.key.empty() &&
      (result.status == SaveStatus::UnreadableValue || result.status == SaveStatus::OutOfRange ||
       result.status == SaveStatus::NameTaken || result.status == SaveStatus::NotReadBack);
  if (one_setting) {
    const SettingEntry* row = FindSetting(result.key);
    // Hidden rows have an empty label, so the key stands in for it.
    const std::string label = row != nullptr && !row->label.empty() ? row->label : result.key;
    const std::string value = row != nullptr ? row->value : std::string();
    WideString text = Translate(label) + Utf8ToWide(": \"" + ShownLine(value) + "\"\n\n");
    // The bounds come from the row, so without a row this status gets the general unreadable-value
    // text below.
    if (result.status == SaveStatus::OutOfRange && row != nullptr) {
      return text + Translate(std::string(kOutOfRangeStart)) + Utf8ToWide(BoundText(row->min)) +
             Translate(std::string(kOutOfRangeMiddle)) + Utf8ToWide(BoundText(row->max)) +
             Translate(std::string(kOutOfRangeEnd));
    }
    switch (result.status) {
      case SaveStatus::NameTaken:
        return text + Translate(std::string(kNameTakenText));
      case SaveStatus::NotReadBack:
        return text + Translate(std::string(kNotReadBackValueText));
      default:
        return text + Translate(std::string(kUnreadableValueText));
    }
  }
  const WideString text = Translate(std::string(kNotSavedText)) + PathLines(path);
  const WideString line = Translate(std::string(kLineStart)) + Number(result.line);
  switch (result.status) {
    case SaveStatus::UnclosedString:
      return text + line + Translate(std::string(kUnclosedStringReason));
    case SaveStatus::KeysTooDeep:
      return text + line + Translate(std::string(kKeysTooDeepReason));
    case SaveStatus::NotReadBack:
      return text + line + Translate(std::string(kNotReadBackLineReason));
    case SaveStatus::Utf16Text:
      return text + Translate(std::string(kUtf16SaveReason));
    case SaveStatus::TooLarge:
      return text + TooLargeText(result.file_size, kTooLargeSaveReason);
    default:
      return text + Translate(std::string(kNotTextReason));
  }
}

}  // namespace launcher
