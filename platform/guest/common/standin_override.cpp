// Host override of the frame statistics function: runs the game's body, then reports.
#include "tarnwell_pch.h"

TW_HOST_OVERRIDE(82460A40, 824607B0) {
  TW_GUEST_BODY(82460A40, 824607B0)(ctx, base);
  const auto frames = static_cast<uint32_t>(ctx.r3);
  if (frames != 1 && frames % tarnwell_standin::kFramesPerSecond != 0) return;
  spdlog::logger* logger = rex::GetLoggerRaw(CoreLogCategory());
  if (logger && logger->should_log(spdlog::level::info)) {
    logger->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::info,
                "Stand-in frame statistics: {} frames presented", frames);
  }
}
