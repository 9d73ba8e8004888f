// The ImGui drawer, the permanent indicator and the four overlay key binds.
#include <memory>
#include <utility>

#include "rex/log_capture_sink.h"
#include "rex/rex_app.h"
#include "rex/ui/achievements_overlay_dialog.h"
#include "rex/ui/console_dialog.h"
#include "rex/ui/debug_overlay_dialog.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/keybinds.h"
#include "rex/ui/pso_compile_indicator_dialog.h"
#include "rex/ui/settings_dialog.h"

namespace rex {
namespace {

// Rank of the application's overlays among the window's drawing layers.
constexpr std::size_t kOverlayZOrder = 64;

}  // namespace

// Needs window_ to be set. The drawer gets its presenter and immediate drawer before
// OnOverlaysCreated receives it, so that hook can add dialogs to a connected drawer.
void ReXApp::SetupOverlays(ui::Presenter* presenter, ui::ImmediateDrawer* immediate_drawer) {
  imgui_drawer_.reset();
  imgui_drawer_ = std::make_unique<ui::ImGuiDrawer>(
      window_.get(), kOverlayZOrder, [this](ImFontAtlas* atlas) { OnSetupFonts(atlas); },
      [this](ImGuiStyle& style, ui::Style& rex_style) { OnSetupStyle(style, rex_style); });
  imgui_drawer_->SetPresenter(presenter);
  imgui_drawer_->SetImmediateDrawer(immediate_drawer);

  if (!pso_compile_indicator_) {
    pso_compile_indicator_ = std::make_unique<ui::PsoCompileIndicatorDialog>(imgui_drawer_.get());
  }

  RegisterKeyBinds();
  OnOverlaysCreated(imgui_drawer_.get());
}

// Closing destroys the dialog, so each opening builds a new one from the current members. When
// make returns null the overlay stays closed.
template <typename Dialog, typename Make>
void ReXApp::ToggleOverlay(std::unique_ptr<Dialog>& member, Make make) {
  if (member) {
    member.reset();
    return;
  }
  member = make();
}

// The handlers capture this, and OnDestroy removes them by the same four names; a bind added here
// needs its removal there. The inner lambdas read the drawer at the key press, not at
// registration, so they use whichever drawer SetupOverlays built last.
void ReXApp::RegisterKeyBinds() {
  ui::RegisterBind("bind_debug_overlay", "F3", "Toggle debug overlay", [this] {
    ToggleOverlay(debug_overlay_, [this] {
      return std::make_unique<ui::DebugOverlayDialog>(imgui_drawer_.get(), frame_stats_provider_);
    });
  });
  ui::RegisterBind("bind_console", "Backtick", "Toggle console overlay", [this] {
    ToggleOverlay(console_, [this] {
      return std::make_unique<ui::ConsoleDialog>(imgui_drawer_.get(), log_capture_sink_);
    });
  });
  ui::RegisterBind("bind_settings", "F4", "Toggle settings overlay", [this] {
    ToggleOverlay(settings_dialog_, [this] {
      return std::make_unique<ui::SettingsDialog>(imgui_drawer_.get(), settings_file_path_);
    });
  });
  ui::RegisterBind("bind_achievements", "F7", "Toggle achievements overlay", [this] {
    ToggleOverlay(achievements_overlay_, [this] { return CreateAchievementsOverlay(); });
  });
}

// The provider is kept for overlays opened later, since F3 passes the stored one to each new
// dialog. A debug overlay that is already open has its own provider and must be handed the new
// one.
void ReXApp::SetFrameStatsProvider(std::function<ui::FrameStats()> provider) {
  frame_stats_provider_ = std::move(provider);
  if (debug_overlay_) {
    debug_overlay_->SetFrameStatsProvider(frame_stats_provider_);
  }
}

}  // namespace rex
