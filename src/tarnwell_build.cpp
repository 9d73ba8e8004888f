#include "tarnwell_build.h"

#include <fmt/format.h>

#include "tarnwell_pch.h"

// Host code picks guest addresses by the address table of the module it links (TW_PICK), so
// that module must be this build's.
#ifdef TW_BUILD_USA
static_assert(tarnwell_guest::kIsUsaBuild, "the USA build links the European guest code module");
#else
static_assert(!tarnwell_guest::kIsUsaBuild, "the European build links the USA guest code module");
#endif

namespace tarnwell {
namespace {

// The compiler's date of this build, "Mmm dd yyyy" with the day space-padded.
constexpr char kBuildDate[] = __DATE__;

}  // namespace

const rex::PPCImageInfo& BuildImageInfo() { return TarnwellImageInfo; }

ReleaseCheck BuildReleaseCheck() {
  const GameRelease* release = tarnwell_guest::kIsUsaBuild ? &kUsaRelease : &kEuropeanRelease;
  return {release, TarnwellImageInfo.func_mappings, {}};
}

#ifdef TW_BUILD_USA
std::string BuildBanner() {
  return fmt::format(
      "Tarnwell Recompilation 2.0.14 USA (build {}) - RexKit 0.10 nightly - by "
      "«Brassmoth»",
      kBuildDate);
}
std::string BuildWindowTitle() { return "Tarnwell Recompilation (USA) 2.0.14 | «Brassmoth»"; }
#else
std::string BuildBanner() {
  return fmt::format(
      "Tarnwell Recompilation 2.0.14 (build {}) - RexKit 0.10 nightly - by «Brassmoth»",
      kBuildDate);
}
std::string BuildWindowTitle() { return "Tarnwell Recompilation 2.0.14 | «Brassmoth»"; }
#endif

}  // namespace tarnwell
