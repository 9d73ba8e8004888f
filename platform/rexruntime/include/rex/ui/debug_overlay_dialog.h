// The debug overlay: build stamp and frame statistics.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "rex/ui/frame_stats.h"
#include "rex/ui/imgui_dialog.h"

namespace rex::ui {

// The text the debug overlay shows as its first line.
void SetDebugOverlayBuildStamp(std::string_view stamp);
std::string GetDebugOverlayBuildStamp();

class DebugOverlayDialog : public ImGuiDialog {
 public:
  using FrameStatsProvider = std::function<FrameStats()>;

  // An empty provider shows the drawer's own frame rate.
  DebugOverlayDialog(ImGuiDrawer* imgui_drawer, FrameStatsProvider provider);
  void OnDraw(ImGuiIO& io) override;
  void SetFrameStatsProvider(FrameStatsProvider provider) { provider_ = std::move(provider); }

 private:
  FrameStatsProvider provider_;
};

}  // namespace rex::ui
