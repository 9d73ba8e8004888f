#include "tarnwell_build.h"

// The image descriptor of the guest code module this program links.
extern const rex::PPCImageInfo TarnwellImageInfo;

namespace tarnwell {
namespace {

// The compiler's date of this build, "Mmm dd yyyy" with the day space-padded.
constexpr char kBuildDate[] = __DATE__;

}  // namespace

const rex::PPCImageInfo& BuildImageInfo() { return TarnwellImageInfo; }

#ifdef TW_BUILD_USA
std::string BuildBanner() {
  return std::string("Tarnwell Recompilation 2.0.14 USA (build ") + kBuildDate +
         ") - RexKit 0.10 nightly - by «Brassmoth»";
}
std::string BuildWindowTitle() { return "Tarnwell Recompilation (USA) 2.0.14 | «Brassmoth»"; }
#else
std::string BuildBanner() {
  return std::string("Tarnwell Recompilation 2.0.14 (build ") + kBuildDate +
         ") - RexKit 0.10 nightly - by «Brassmoth»";
}
std::string BuildWindowTitle() { return "Tarnwell Recompilation 2.0.14 | «Brassmoth»"; }
#endif

}  // namespace tarnwell
