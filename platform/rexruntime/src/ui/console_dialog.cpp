/*
 * Draws the captured log across the top 45 percent of the display. Each draw first pulls new lines
 * from the sink into lines_, with sequence_ remembering how far it has read, and then prints them
 * in the colour of their level.
 */
#include "rex/ui/console_dialog.h"

#include <imgui.h>

#include <utility>

namespace rex::ui {
namespace {

ImVec4 LevelColor(int level) {
  switch (level) {
    case 0:
    case 1:
      return ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
    case 3:
      return ImVec4(1.0f, 0.85f, 0.3f, 1.0f);
    case 4:
    case 5:
      return ImVec4(1.0f, 0.4f, 0.4f, 1.0f);
    default:
      return ImVec4(0.92f, 0.92f, 0.92f, 1.0f);
  }
}

}  // namespace

ConsoleDialog::ConsoleDialog(ImGuiDrawer* imgui_drawer, std::shared_ptr<LogCaptureSink> sink)
    : ImGuiDialog(imgui_drawer), sink_(std::move(sink)) {
  // Picks up what the sink already holds, so the first draw has it.
  Refresh();
}

void ConsoleDialog::Refresh() {
  if (!sink_) return;
  std::size_t before = lines_.size();
  sequence_ = ReadLogCapture(*sink_, sequence_, lines_);
  // The oldest lines go first, which bounds both the memory used and the work of a draw.
  if (lines_.size() > kMaxLines) {
    lines_.erase(lines_.begin(), lines_.end() - kMaxLines);
  }
  if (lines_.size() != before) scroll_to_bottom_ = true;
}

void ConsoleDialog::OnDraw(ImGuiIO& io) {
  Refresh();
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, io.DisplaySize.y * 0.45f), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.88f);
  if (ImGui::Begin("Console", nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
    for (const CapturedLogLine& line : lines_) {
      ImGui::PushStyleColor(ImGuiCol_Text, LevelColor(line.level));
      ImGui::TextUnformatted(line.text.c_str());
      ImGui::PopStyleColor();
    }
    // Done after the last line, so the view lands at the end. Clearing the flag lets the user
    // scroll back up until new lines set it again.
    if (scroll_to_bottom_) {
      ImGui::SetScrollHereY(1.0f);
      scroll_to_bottom_ = false;
    }
  }
  ImGui::End();
}

}  // namespace rex::ui
