#include "core/game_toml_reader.h"

#include <toml++/toml.h>

#include "core/toml_lines.h"
#include "toml_key_depth.h"

namespace launcher {
namespace {

// The launcher's scanner stops where toml++ does, or a file the game reads
// would look broken to the launcher (or the other way round).
static_assert(kMaxTomlValueDepth == TOML_MAX_NESTED_VALUES);

// Line `number` (from 1) of the bytes, as BadTomlLine holds it.
std::string LineText(std::string_view bytes, std::size_t number) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) return {};
    bytes.remove_prefix(feed + 1);
  }
  bytes = bytes.substr(0, bytes.find('\n'));
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return std::string(bytes);
}

}  // namespace

std::optional<BadTomlLine> GameTomlRefusal(std::string_view bytes) {
  // The game scans for keys too deep for toml++ (whose recursion over them
  // overflows the stack) before it parses, and names the first such line.
  if (const std::optional<std::size_t> number = rex::LineOfTooDeepKey(bytes)) {
    return BadTomlLine{*number, LineText(bytes, *number)};
  }
  // Built with exceptions, as the game and the launcher are, toml++ throws
  // at a file it refuses; the error goes no further than here.
  try {
    (void)toml::parse(bytes);
    return std::nullopt;
  } catch (const toml::parse_error& error) {
    const std::size_t number = error.source().begin.line;
    return BadTomlLine{number, LineText(bytes, number)};
  }
}

bool GameReadsToml(std::string_view bytes) { return !GameTomlRefusal(bytes); }

}  // namespace launcher
