// The line edit of tarnwell.toml that the save and the repair share: values
// replaced in place, keys added where they are top-level keys, the later
// copies of repeated keys dropped, every other byte kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/settings_toml_sites.h"
#include "core/toml_lines.h"

namespace launcher {

inline constexpr const char* kEol = "\r\n";
inline constexpr const char* kDeduplicatedHeader = "# Auto-deduplicated by TWLauncher";
inline constexpr const char* kSeedHeader =
    "# Auto-tuned defaults (seeded by launcher \xE2\x80\x94 self-heals F4 SaveConfig wipes)";

// The settings to add as "key = value" lines, and the comment above them.
struct AddedKeys {
  const char* comment = kSeedHeader;
  std::string lines;
};

// New bytes for [begin, end) of the text, the value of the setting `key`.
struct Replacement {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
  std::string key;
};

// By statement, in the order of their bytes.
using Replacements = std::map<std::size_t, std::vector<Replacement>>;

// Where added keys go: at the top of the file, or in front of the first
// table header, where a key is still a top-level key, else at the end.
std::size_t AddedKeysPlace(const TomlDocument& document, bool at_top);

// The new value of a setting where EditDocument placed it.
struct PlacedValue {
  std::size_t offset = 0;  // in the edited text
  std::string key;
};

// The document with the later copies of repeated keys left out, the
// statements in `replacements` changed, and `added` at AddedKeysPlace.
std::string EditDocument(const TomlDocument& document, const FileSettings& file,
                         const Replacements& replacements, const AddedKeys& added,
                         bool at_top = false, std::vector<PlacedValue>* placed = nullptr);

// Keeps the previous bytes beside the file ("<path>.backup"); the rewrite
// waits for this copy.
bool WriteBackup(const std::filesystem::path& path, const std::string& previous);

}  // namespace launcher
