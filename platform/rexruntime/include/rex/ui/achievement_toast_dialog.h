// The toast that shows an unlocked achievement for a few seconds.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>

#include "rex/system/achievement_manager.h"
#include "rex/ui/imgui_dialog.h"

namespace rex {
class Runtime;
}

namespace rex::ui {

class ImmediateDrawer;

class AchievementToastDialog : public ImGuiDialog {
 public:
  static constexpr std::chrono::milliseconds kShowTime{5000};

  AchievementToastDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer* immediate_drawer,
                         Runtime* runtime);
  // Queues a toast; callable from any thread.
  virtual void Show(const system::AchievementEvent& event);
  void OnDraw(ImGuiIO& io) override;
  bool IsVisible() const override;

 private:
  mutable std::mutex mutex_;
  std::deque<system::AchievementEvent> queue_;  // the front one shows while showing_
  bool showing_ = false;
  std::chrono::steady_clock::time_point shown_at_;
};

}  // namespace rex::ui
