// What the game makes of tarnwell.toml: it refuses keys that nest deeper than
// rex::kMaxTomlKeyDepth, parses the rest with toml++ and, when either fails,
// runs on its defaults; otherwise each setting takes its first value in the
// file (rex::SettingValuesInFileOrder, which the game calls too, with the
// names it registers: tarnwell::GameSettingNames). The launcher runs the same
// scan, the same library (the same version, in both build trees) and the
// same choice of values, so that its verdict and the values it shows are the
// game's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// What stops the game's reader, where the launcher can say it in words.
enum class BadTomlReason {
  Syntax,              // the line is no TOML (or its keys nest too deeply)
  Utf16Text,           // the file is saved as UTF-16
  LoneCarriageReturn,  // the line ends with a CR alone (the file's line ends may all be)
};

// The line of a file at which the game's reader stops.
struct BadTomlLine {
  std::size_t number = 0;  // from 1
  // Without its line end (and a leading byte-order mark), up to a CR.
  std::string text;
  BadTomlReason reason = BadTomlReason::Syntax;
};

// None when the game reads these bytes, else the line its reader names.
std::optional<BadTomlLine> GameTomlRefusal(std::string_view bytes);

bool GameReadsToml(std::string_view bytes);

// A value as the game's reader takes it from the file.
struct GameTomlValue {
  enum class Kind { String, Integer, Float, Bool, Other };  // Other: a table, an array, a date
  Kind kind = Kind::Other;
  std::string string;
  int64_t integer = 0;
  double number = 0.0;
  bool boolean = false;
  // Where the value begins: line and column from 1, the column counted in
  // characters, after a byte-order mark.
  std::size_t line = 0;
  std::size_t column = 0;

  // The same kind and value, wherever it stands (NaN equals NaN).
  bool SameValue(const GameTomlValue& other) const;
};

// What the game's reader makes of a file's bytes.
struct GameTomlReading {
  std::optional<BadTomlLine> refusal;  // set: the game reads none of its values
  // The value the game's rule takes for each name the file gives (by name).
  std::map<std::string, GameTomlValue, std::less<>> settings;
};

// The values of the names that `wanted` accepts. Which tables are a
// setting's value, and not a table of settings, is the game's to say: those
// named for a setting it registers.
GameTomlReading ReadTomlAsTheGame(std::string_view bytes,
                                  const std::function<bool(std::string_view)>& wanted);

}  // namespace launcher
