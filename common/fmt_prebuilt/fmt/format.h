// Stands before the system's <fmt/format.h> on the include path of everything that formats with
// fmt: it includes that header and declares that the formatting engine's one instantiation,
// detail::vformat_to<char>, lives in libfmt. fmt 9 does not declare it, so every file that logs
// compiled the engine again (about 70 KB of code and half of such a file's build time); fmt 10
// declares it itself.
#ifndef TARNWELL_FMT_PREBUILT_FORMAT_H
#define TARNWELL_FMT_PREBUILT_FORMAT_H

#include_next <fmt/format.h>

#if !defined(FMT_HEADER_ONLY) && FMT_VERSION >= 90000 && FMT_VERSION < 100000
namespace fmt {
inline namespace v9 {
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<buffer_context<char>>,
                                              locale_ref);
}  // namespace detail
}  // namespace v9
}  // namespace fmt
#endif

#endif  // TARNWELL_FMT_PREBUILT_FORMAT_H
