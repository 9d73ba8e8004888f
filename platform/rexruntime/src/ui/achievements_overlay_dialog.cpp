/*
 * Lists the achievements unlocked while this dialog exists, in order of arrival. The manager's
 * callback appends events and OnDraw prints them, both under the same mutex, so they may run on
 * different threads.
 */
#include "rex/ui/achievements_overlay_dialog.h"

#include <imgui.h>

namespace rex::ui {

// Text only: the immediate drawer (icons) and the runtime are not needed for it.
AchievementsOverlayDialog::AchievementsOverlayDialog(
    ImGuiDrawer* imgui_drawer, ImmediateDrawer*, Runtime*,
    system::AchievementManager* achievement_manager)
    : ImGuiDialog(imgui_drawer), achievement_manager_(achievement_manager) {
  if (achievement_manager_) {
    // The callback captures this, so it must not outlive the dialog; the destructor uses the id to
    // remove it.
    callback_id_ = achievement_manager_->RegisterNotificationCallback(
        [this](const system::AchievementEvent& event) {
          std::lock_guard lock(mutex_);
          unlocked_.push_back(event);
        });
  }
}

AchievementsOverlayDialog::~AchievementsOverlayDialog() {
  // An id of 0 means that nothing was registered, as when there is no manager.
  if (achievement_manager_ && callback_id_) achievement_manager_->UnregisterCallback(callback_id_);
}

void AchievementsOverlayDialog::OnDraw(ImGuiIO& io) {
  // Centred when it appears and not on later frames, so the user can move and resize it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480.0f, 320.0f), ImGuiCond_Appearing);
  if (ImGui::Begin("Achievements", nullptr, ImGuiWindowFlags_NoCollapse)) {
    std::lock_guard lock(mutex_);
    if (unlocked_.empty()) ImGui::TextUnformatted("No achievement unlocked in this session.");
    for (const system::AchievementEvent& event : unlocked_) {
      ImGui::TextUnformatted(event.name.c_str());
      if (!event.description.empty()) ImGui::TextDisabled("%s", event.description.c_str());
    }
  }
  // Called whatever Begin returned, as ImGui requires.
  ImGui::End();
}

}  // namespace rex::ui
