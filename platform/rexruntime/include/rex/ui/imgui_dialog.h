// An ImGui window drawn by an ImGui drawer each frame for as long as the dialog exists.
#pragma once

struct ImGuiIO;

namespace rex::ui {

class ImGuiDrawer;

class ImGuiDialog {
 public:
  // Registers with the drawer (UI thread).
  explicit ImGuiDialog(ImGuiDrawer* imgui_drawer);
  ImGuiDialog(const ImGuiDialog&) = delete;
  ImGuiDialog& operator=(const ImGuiDialog&) = delete;
  virtual ~ImGuiDialog();

  // Before the first frame that draws the dialog.
  virtual void OnShow() {}
  // When the dialog closes, before it is deleted.
  virtual void OnClose() {}
  // Draws the dialog's ImGui windows (UI thread, every frame).
  virtual void OnDraw(ImGuiIO& io) = 0;
  // Whether the dialog shows anything now; the drawer keeps painting while one does.
  virtual bool IsVisible() const { return true; }

  // Closes the dialog: OnClose now, deletion by the drawer after the current frame. The
  // dialog must have been made with new.
  void Close();

  ImGuiDrawer* imgui_drawer() const { return imgui_drawer_; }
  bool has_shown() const { return has_shown_; }

 private:
  friend class ImGuiDrawer;
  ImGuiDrawer* imgui_drawer_;
  bool has_shown_ = false;
  bool has_close_pending_ = false;
};

}  // namespace rex::ui
