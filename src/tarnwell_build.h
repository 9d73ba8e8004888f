// What differs between the European/PAL and the USA build of the game
// program: version texts, the guest code module's descriptor and the guest
// address of the title screen's state block. TW_BUILD_USA selects the USA one.
#pragma once

#include <cstdint>
#include <string>

#include "rex/ppc/function.h"
#include "tarnwell_iso_installer.h"

namespace tarnwell {

// The image descriptor of the guest code module linked into this program.
const rex::PPCImageInfo& BuildImageInfo();

// What an install checks a disc against: the release this program runs, whose default.xex
// names an entry point that the guest code module's mapping table holds.
ReleaseCheck BuildReleaseCheck();

// "Tarnwell Recompilation 2.0.14 (build Oct  3 2026) - RexKit ..." for the log and overlay.
std::string BuildBanner();
// The game window's title.
std::string BuildWindowTitle();

// Default of tw_title_block: the title mode's state block (PAL 0x83D7F688,
// USA 0x83D7F680) as a signed 32-bit number.
#ifdef TW_BUILD_USA
inline constexpr std::int32_t kTitleBlockDefault = static_cast<std::int32_t>(0x83D7F680u);
#else
inline constexpr std::int32_t kTitleBlockDefault = static_cast<std::int32_t>(0x83D7F688u);
#endif

}  // namespace tarnwell
