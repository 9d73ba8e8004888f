// What the game makes of tarnwell.toml: it refuses keys that nest deeper than
// rex::kMaxTomlKeyDepth, parses the rest with toml++ and, when either fails,
// runs on its defaults. The launcher runs the same scan and the same library
// (the same version, in both build trees), so that its verdict is the game's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The line of a file at which the game's reader stops.
struct BadTomlLine {
  std::size_t number = 0;  // from 1
  std::string text;        // without its line end (and a leading byte-order mark)
};

// None when the game reads these bytes, else the line its reader names.
std::optional<BadTomlLine> GameTomlRefusal(std::string_view bytes);

bool GameReadsToml(std::string_view bytes);

}  // namespace launcher
