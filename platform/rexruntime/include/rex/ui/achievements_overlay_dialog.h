// The achievements overlay: the achievements unlocked while it is open.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "rex/system/achievement_manager.h"
#include "rex/ui/imgui_dialog.h"

namespace rex {
class Runtime;
}

namespace rex::ui {

class ImmediateDrawer;

class AchievementsOverlayDialog : public ImGuiDialog {
 public:
  AchievementsOverlayDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer* immediate_drawer,
                            Runtime* runtime, system::AchievementManager* achievement_manager);
  ~AchievementsOverlayDialog() override;
  void OnDraw(ImGuiIO& io) override;

 private:
  // A plain pointer, so destroying the dialog does not by itself destroy the manager.
  system::AchievementManager* achievement_manager_;
  std::uint64_t callback_id_ = 0;
  // Not mutable, so a const method cannot lock it as AchievementToastDialog's can.
  std::mutex mutex_;
  // Belongs to this instance: it starts empty with each new dialog and is lost with it.
  std::vector<system::AchievementEvent> unlocked_;
};

}  // namespace rex::ui
