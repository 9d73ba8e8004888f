/*
 * Ties a dialog to its drawer: it registers when made and unregisters when destroyed, while Close
 * leaves the deletion to the drawer or, without one, deletes at once.
 */
#include "rex/ui/imgui_dialog.h"

#include "rex/ui/imgui_drawer.h"

namespace rex::ui {

ImGuiDialog::ImGuiDialog(ImGuiDrawer* imgui_drawer) : imgui_drawer_(imgui_drawer) {
  if (imgui_drawer_) imgui_drawer_->AddDialog(this);
}

ImGuiDialog::~ImGuiDialog() {
  if (imgui_drawer_) imgui_drawer_->RemoveDialog(this);
}

void ImGuiDialog::Close() {
  if (has_close_pending_) return;
  // Set before OnClose, so that a Close from inside it returns at once.
  has_close_pending_ = true;
  OnClose();
  if (imgui_drawer_) {
    imgui_drawer_->ScheduleDialogDeletion(this);
  } else {
    delete this;
  }
}

}  // namespace rex::ui
