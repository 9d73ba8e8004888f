#include "core/archive_paths.h"

#include <array>
#include <map>
#include <vector>

namespace launcher {
namespace {

bool IsForbiddenByte(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
         c == ':';
}

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

// Windows maps these names to devices in every folder and with any extension.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = Upper(base);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kPlain) {
    if (upper == device) return true;
  }
  if (upper.size() < 4) return false;
  const std::string_view stem = std::string_view(upper).substr(0, 3);
  if (stem != "COM" && stem != "LPT") return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // A digit, or the superscripts one, two and three in UTF-8.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Characters that no 8.3 name holds; the short-name generators write '_' for
// the ones a long name may hold. A character beyond ASCII counts as one.
bool IsInvalidInShortName(unsigned char c) {
  return c >= 0x80 || c <= 0x20 || c == '+' || c == ',' || c == ';' || c == '=' || c == '[' ||
         c == ']' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"' ||
         c == '/' || c == '\\' || c == ':';
}

// `text` in upper case with '_' for each character that an 8.3 name cannot
// hold (one for each UTF-8 sequence), leaving out `dropped` characters.
std::string ShortNameChars(std::string_view text, std::string_view dropped) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte < 0xC0) continue;  // inside a UTF-8 sequence
    if (dropped.find(c) != std::string_view::npos) continue;
    out += IsInvalidInShortName(byte) ? '_' : UpperChar(c);
  }
  return out;
}

struct StemAndExtension {
  std::string stem;
  std::string extension;  // its first three characters
};

// The stem and extension from which a short name is made: Windows drops
// blanks, leading dots and the dots inside the stem; Wine keeps every
// character and writes '_' for dots and '~' too.
StemAndExtension ShortNameBasis(std::string_view name, bool windows) {
  if (windows) {
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  }
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  const std::string_view dropped = windows ? std::string_view(". ") : std::string_view();
  StemAndExtension basis{ShortNameChars(stem, dropped),
                         ShortNameChars(extension, dropped).substr(0, 3)};
  if (!windows) {
    for (std::string* part : {&basis.stem, &basis.extension}) {
      for (char& c : *part) {
        if (c == '.' || c == '~') c = '_';
      }
    }
  }
  return basis;
}

// A stem of one to eight and an extension of at most three characters that
// an 8.3 name may hold, apart from case.
bool IsValidShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
    return false;
  }
  const std::size_t stem = dot == std::string_view::npos ? name.size() : dot;
  const std::size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  if (stem == 0 || stem > 8 || extension > 3) return false;
  for (unsigned char c : name) {
    if (c != '.' && IsInvalidInShortName(c)) return false;
  }
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::vector<std::string_view> Components(std::string_view name) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) components.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

std::optional<std::string> SafeArchivePath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find("..") != std::string_view::npos) return std::nullopt;
  for (unsigned char c : name) {
    if (IsForbiddenByte(c)) return std::nullopt;
  }
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component.back() == '.' || component.back() == ' ') return std::nullopt;
    if (IsDeviceName(component)) return std::nullopt;
    components.push_back(component);
  }
  if (components.empty()) return std::nullopt;
  std::string path;
  for (std::string_view component : components) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

std::string ComparableArchiveName(std::string_view name) {
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    start = end + 1;
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      component.remove_suffix(1);
    }
    if (component.empty()) continue;
    if (!out.empty()) out += '/';
    out += component;
  }
  return out;
}

bool MayBeShortNameOf(std::string_view alias, std::string_view name) {
  if (!IsValidShortName(alias) || IsValidShortName(name)) return false;
  const std::string upper = Upper(alias);
  const std::size_t dot = upper.find('.');
  const std::string stem = upper.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : upper.substr(dot + 1);
  const std::size_t tilde = stem.find('~');
  if (tilde == std::string::npos || tilde == 0 || tilde + 1 == stem.size()) return false;
  const std::string prefix = stem.substr(0, tilde);
  for (const bool windows : {true, false}) {
    const StemAndExtension basis = ShortNameBasis(name, windows);
    if (basis.extension != extension) continue;
    if (basis.stem.starts_with(prefix)) return true;
    // Windows' hashed form: two characters of the stem, four hexadecimal digits.
    if (windows && prefix.size() == 6 && basis.stem.starts_with(prefix.substr(0, 2)) &&
        IsHexDigit(prefix[2]) && IsHexDigit(prefix[3]) && IsHexDigit(prefix[4]) &&
        IsHexDigit(prefix[5])) {
      return true;
    }
  }
  return false;
}

std::optional<std::pair<std::size_t, std::size_t>> FindShortNameAlias(
    const std::vector<std::string>& comparable) {
  struct Component {
    std::string_view name;
    std::size_t index;  // of the first name that holds it
  };
  // Each folder's distinct components, keyed by the folder and then by the
  // component in upper case.
  std::map<std::string, std::map<std::string, Component>> folders;
  for (std::size_t index = 0; index < comparable.size(); ++index) {
    std::string folder;
    for (std::string_view component : Components(comparable[index])) {
      folders[folder].try_emplace(Upper(component), Component{component, index});
      folder += Upper(component) + "/";
    }
  }
  for (const auto& [folder, components] : folders) {
    for (const auto& [alias_key, alias] : components) {
      if (alias_key.find('~') == std::string::npos) continue;
      for (const auto& [key, other] : components) {
        if (key != alias_key && MayBeShortNameOf(alias.name, other.name)) {
          return std::make_pair(alias.index, other.index);
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace launcher
