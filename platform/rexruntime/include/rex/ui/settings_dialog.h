// The settings overlay: the registered settings with their current values.
#pragma once

#include <filesystem>

#include "rex/ui/imgui_dialog.h"

namespace rex::ui {

class SettingsDialog : public ImGuiDialog {
 public:
  SettingsDialog(ImGuiDrawer* imgui_drawer, std::filesystem::path settings_file);
  void OnDraw(ImGuiIO& io) override;

 private:
  std::filesystem::path settings_file_;
};

}  // namespace rex::ui
