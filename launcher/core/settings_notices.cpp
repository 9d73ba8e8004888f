#include "core/settings_notices.h"

#include <string>

#include "core/settings_file.h"
#include "core/settings_schema.h"

namespace launcher {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// At most kShownLineCharacters code points of the line, cut between two.
std::string ShownLine(const std::string& line) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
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

}  // namespace

WideString NotTomlNotice(const std::filesystem::path& path, const BadTomlLine& bad_line) {
  return Translate(std::string(kNotTomlNoticeText)) + PathLines(path) +
         Translate(std::string(kFirstBadLineText)) +
         Utf8ToWide(std::to_string(bad_line.number) + ":\n" + ShownLine(bad_line.text));
}

WideString SaveRefusalText(const std::filesystem::path& path, const SaveResult& result) {
  if (result.status == SaveStatus::UnreadableValue || result.status == SaveStatus::NameTaken) {
    const SettingEntry* row = FindSetting(result.key);
    const std::string label = row != nullptr && !row->label.empty() ? row->label : result.key;
    const std::string value = row != nullptr ? row->value : std::string();
    const bool unreadable = result.status == SaveStatus::UnreadableValue;
    return Translate(label) + Utf8ToWide(": \"" + ShownLine(value) + "\"\n\n") +
           Translate(std::string(unreadable ? kUnreadableValueText : kNameTakenText));
  }
  WideString text = Translate(std::string(kNotSavedText)) + PathLines(path);
  if (result.status == SaveStatus::UnclosedString || result.status == SaveStatus::KeysTooDeep) {
    const bool unclosed = result.status == SaveStatus::UnclosedString;
    return text + Translate(std::string(kLineStart)) + Utf8ToWide(std::to_string(result.line)) +
           Translate(std::string(unclosed ? kUnclosedStringReason : kKeysTooDeepReason));
  }
  return text + Translate(std::string(kNotTextReason));
}

}  // namespace launcher
