// A file picker for choosing one existing file.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rex::ui {

class ImGuiDrawer;

struct FilePickerOptions {
  std::string title;
  // (description, pattern) pairs such as ("Xbox 360 disc image (*.iso)", "*.iso"); the first
  // is in effect.
  std::vector<std::pair<std::string, std::string>> filters;
};

// Blocks the UI thread until the player chose a file; empty when cancelled. Uses
// `zenity --file-selection` when installed, else an ImGui path field drawn by the drawer.
std::filesystem::path PickOpenFile(ImGuiDrawer* imgui_drawer, const FilePickerOptions& options);

}  // namespace rex::ui
