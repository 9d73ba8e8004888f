// Listeners of a window's life cycle and of its keyboard and mouse input (UI thread).
#pragma once

#include "rex/ui/ui_event.h"

namespace rex::ui {

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void OnOpened(UIEvent& e) {}
  // The window is closing; the listener may end the process here.
  virtual void OnClosing(UIEvent& e) {}
  // The user asked to close the window; false keeps it open.
  virtual bool OnCloseRequested(UIEvent& e) { return true; }
  virtual void OnMonitorUpdate(UIEvent& e) {}
  virtual void OnFullscreenChanged(UIEvent& e) {}
  virtual void OnDpiChanged(UIEvent& e) {}
  virtual void OnResize(UIEvent& e) {}
  virtual void OnGotFocus(UIEvent& e) {}
  virtual void OnLostFocus(UIEvent& e) {}
  virtual void OnClosed(UIEvent& e) {}
};

class WindowInputListener {
 public:
  virtual ~WindowInputListener() = default;
  virtual void OnKeyDown(KeyEvent& e) {}
  virtual void OnKeyUp(KeyEvent& e) {}
  virtual void OnTextInput(TextEvent& e) {}
  virtual void OnMouseDown(MouseEvent& e) {}
  virtual void OnMouseMove(MouseEvent& e) {}
  virtual void OnMouseUp(MouseEvent& e) {}
  virtual void OnMouseWheel(MouseEvent& e) {}
  virtual void OnTouchEvent(MouseEvent& e) {}
};

}  // namespace rex::ui
