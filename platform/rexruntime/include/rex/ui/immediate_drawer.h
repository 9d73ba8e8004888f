// The drawer that overlays use for their textures; tied to the presenter it draws through.
#pragma once

namespace rex::ui {

class Presenter;

class ImmediateDrawer {
 public:
  ImmediateDrawer() = default;
  ImmediateDrawer(const ImmediateDrawer&) = delete;
  ImmediateDrawer& operator=(const ImmediateDrawer&) = delete;
  virtual ~ImmediateDrawer() = default;

  void SetPresenter(Presenter* presenter) { presenter_ = presenter; }
  Presenter* presenter() const { return presenter_; }

 private:
  Presenter* presenter_ = nullptr;
};

}  // namespace rex::ui
