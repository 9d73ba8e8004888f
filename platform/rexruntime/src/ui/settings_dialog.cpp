/*
 * Draws a read-only ImGui list of the registered flags with their current values, grouped by
 * category. The list is gathered anew on each draw, so a changed value shows in the next frame.
 */
#include "rex/ui/settings_dialog.h"

#include <imgui.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rex/cvar.h"

namespace rex::ui {

SettingsDialog::SettingsDialog(ImGuiDrawer* imgui_drawer, std::filesystem::path settings_file)
    : ImGuiDialog(imgui_drawer), settings_file_(std::move(settings_file)) {}

void SettingsDialog::OnDraw(ImGuiIO& io) {
  // The 0.5 pivot centres the window on that point. ImGuiCond_Appearing applies it only when the
  // window appears, so the player can move it afterwards.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(640.0f, 420.0f), ImGuiCond_Appearing);
  if (ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoCollapse)) {
    ImGui::Text("Settings file: %s", settings_file_.string().c_str());
    ImGui::Separator();
    struct Row {
      std::string name;
      std::string value;
      std::string description;
    };
    // The map sorts the categories by name; the empty one comes first and is shown as "General".
    // Rows keep the order of the visit.
    std::map<std::string, std::vector<Row>> by_category;
    cvar::VisitFlags([&](const cvar::FlagEntry& entry) {
      by_category[entry.category].push_back(
          {entry.name, entry.to_string ? entry.to_string() : "", entry.description});
    });
    for (const auto& [category, rows] : by_category) {
      if (!ImGui::CollapsingHeader(category.empty() ? "General" : category.c_str(),
                                   ImGuiTreeNodeFlags_DefaultOpen)) {
        continue;
      }
      for (const Row& row : rows) {
        ImGui::Text("%s = %s", row.name.c_str(), row.value.c_str());
        if (ImGui::IsItemHovered() && !row.description.empty()) {
          ImGui::SetTooltip("%s", row.description.c_str());
        }
      }
    }
  }
  // ImGui needs End even when Begin returned false.
  ImGui::End();
}

}  // namespace rex::ui
