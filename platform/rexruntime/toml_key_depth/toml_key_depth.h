// How deeply the keys of a TOML text nest, found before the text is parsed: the parser builds,
// walks and destroys its tables recursively, so keys tens of thousands of levels deep (a few
// hundred kilobytes of "a.a.a...") exhaust the stack. The launcher scans tarnwell.toml with the
// same function, so that it calls a file unreadable exactly when the game does.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace rex {

// The most key parts a value may sit below: a table header's parts, the parts of the keys of the
// inline tables around it, and its own key's. As deep as the parser lets arrays and inline
// tables nest.
inline constexpr std::size_t kMaxTomlKeyDepth = 256;

// The line (from 1) of the first key that sits deeper than `limit`; none when no key does.
// Strings and comments are skipped as TOML writes them; the rest of the syntax is the parser's
// to check.
std::optional<std::size_t> LineOfTooDeepKey(std::string_view text,
                                            std::size_t limit = kMaxTomlKeyDepth);

}  // namespace rex
