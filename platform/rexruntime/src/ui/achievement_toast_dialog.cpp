/*
 * Shows unlocked achievements one after another in the bottom right corner. Show queues an event
 * and requests a paint; OnDraw keeps the front entry on screen for kShowTime and then moves on.
 * The mutex covers the queue and the display state, so Show may be called from another thread than
 * the one drawing.
 */
#include "rex/ui/achievement_toast_dialog.h"

#include <imgui.h>

#include "rex/ui/imgui_drawer.h"
#include "rex/ui/window.h"

namespace rex::ui {

// Text only: the immediate drawer (icons) and the runtime are not needed for it.
AchievementToastDialog::AchievementToastDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer*,
                                               Runtime*)
    : ImGuiDialog(imgui_drawer) {}

void AchievementToastDialog::Show(const system::AchievementEvent& event) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(event);
  }
  // Requested after the lock is released. Without a drawer or window the event just stays queued.
  if (imgui_drawer() && imgui_drawer()->window()) imgui_drawer()->window()->RequestPaint();
}

bool AchievementToastDialog::IsVisible() const {
  std::lock_guard lock(mutex_);
  return showing_ || !queue_.empty();
}

void AchievementToastDialog::OnDraw(ImGuiIO& io) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  // The entry on display stays at the front of the queue until its time is up, which is why
  // front() below is valid whenever showing_ is set. The next entry can start in the same draw.
  if (showing_ && now - shown_at_ >= kShowTime) {
    queue_.pop_front();
    showing_ = false;
  }
  if (!showing_ && !queue_.empty()) {
    showing_ = true;
    shown_at_ = now;
  }
  if (!showing_) return;
  const system::AchievementEvent& event = queue_.front();
  // The pivot (1, 1) places the toast's own bottom right corner: at (1264, 704) on a 1280x720
  // display.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 16.0f, io.DisplaySize.y - 16.0f),
                          ImGuiCond_Always, ImVec2(1.0f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.85f);
  if (ImGui::Begin("##achievement_toast", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs)) {
    ImGui::TextUnformatted("Achievement unlocked");
    ImGui::TextUnformatted(event.name.c_str());
    if (!event.description.empty()) ImGui::TextDisabled("%s", event.description.c_str());
  }
  // ImGui needs End for each Begin, even when Begin returned false.
  ImGui::End();
}

}  // namespace rex::ui
