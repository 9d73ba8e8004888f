// The replacement folder: which files it holds and which key each one names.
#include <string>
#include <system_error>

#include "native_texrep.h"
#include "native_texrep/replacement_state.h"
#include "rex/core_log.h"
#include "rex/cvar.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"

namespace tw::native::texrep {
namespace {

// Sixteen digits of four bits each fill the 64-bit key exactly.
constexpr std::size_t kKeyDigits = 16;
// Must stay in lower case, because EqualsIgnoringAsciiCase folds only its first argument.
constexpr std::string_view kOverlaySuffix = ".overlay";

// Independent of the locale; bytes outside A to Z, such as those of UTF-8 sequences, pass through
// unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives 0 to 15, or -1 for any other character, which ParseReplacementName takes as a failed name.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lower[i]) return false;
  }
  return true;
}

std::filesystem::path ReplacementFolder() {
  const std::string text = rex::cvar::GetFlagByName("texture_path");
  if (!text.empty()) return rex::PathFromUtf8(text);
  return rex::filesystem::GetExecutableFolder() / "textures";
}

}  // namespace

// Writes key and overlay only after all sixteen digits have passed, so a false result leaves both
// untouched. "00000000000000FFgrass.overlay" gives key 255 and overlay true.
bool ParseReplacementName(std::string_view stem, std::uint64_t& key, bool& overlay) {
  if (stem.size() < kKeyDigits) return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kKeyDigits; ++i) {
    const int digit = HexDigit(stem[i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  key = value;
  // The suffix starts with a dot, which is no hexadecimal digit, so it cannot overlap the key
  // digits.
  overlay =
      stem.size() >= kOverlaySuffix.size() &&
      EqualsIgnoringAsciiCase(stem.substr(stem.size() - kOverlaySuffix.size()), kOverlaySuffix);
  return true;
}

// The caller must hold the lock.
void ReplacementState::ScanLocked() {
  // Set before the early returns, so a disabled feature or an absent folder also counts as scanned
  // and is not looked up on every call.
  scanned_ = true;
  const std::string enabled = rex::cvar::GetFlagByName("texture_replacement");
  if (enabled == "0" || enabled == "false") {
    rex::corelog::Info("Native texture replacement: disabled (texture_replacement = false)");
    return;
  }
  const std::filesystem::path folder = ReplacementFolder();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return;

  // A listing that fails part way keeps the files seen so far.
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    // Kept apart from the loop's error, so an entry whose type cannot be read is skipped without
    // ending the listing.
    std::error_code type_error;
    if (!entry->is_regular_file(type_error)) continue;
    const std::filesystem::path& path = entry->path();
    if (!EqualsIgnoringAsciiCase(path.extension().native(), ".png")) continue;
    std::uint64_t key = 0;
    bool overlay = false;
    // The stem has lost only the last extension, so "….overlay.png" still ends in ".overlay" here.
    if (!ParseReplacementName(path.stem().native(), key, overlay)) continue;
    const auto indexed = index_.find(key);
    // A full replacement always wins over an overlay of the same key.
    if (indexed != index_.end() && !indexed->second.overlay && overlay) continue;
    // Replaces an overlay by a full image. Between two files of the same kind the one listed later
    // wins, and the directory order is unspecified.
    index_[key] = {path, overlay};
  }
  if (!index_.empty()) {
    rex::corelog::Info("Native texture replacement: {} file(s) in {}", index_.size(),
                       rex::PathToUtf8(folder));
  }
}

}  // namespace tw::native::texrep
