// The warm-up dialog: shows progress until the warm-up reports done, then runs the done action.
#pragma once

#include <functional>
#include <string>

#include "rex/ui/imgui_dialog.h"

namespace rex::ui {

class ShaderCompileDialog : public ImGuiDialog {
 public:
  // Watches the PSO compile indicator state's done flag; once it is set, runs done_action on
  // the UI thread and closes itself. Made with new; the drawer deletes it.
  ShaderCompileDialog(ImGuiDrawer* imgui_drawer, std::string title, std::string text,
                      std::function<void()> done_action);
  void OnDraw(ImGuiIO& io) override;

 private:
  std::string title_;
  std::string text_;
  std::function<void()> done_action_;
};

}  // namespace rex::ui
