// A connection of the test's own to the X display on which the code under test shows its
// windows. Every round trip on it is bounded: the display is shared by every test running at
// once, and a call that waits on it without a limit has held a test past its deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace rex::test {

// Which window FindWindow looks for.
struct WindowQuery {
  pid_t pid = 0;  // the process that shows it (its _NET_WM_PID); 0 for any
  std::string title;
  bool whole_title = false;  // the title is `title` itself, not only contains it
  bool shown = false;        // only a window that is mapped and viewable
};

class DisplayConnection {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Opens the display that DISPLAY names, waiting until `deadline` at most; null, with why in
  // `error`, when it does not open by then.
  static std::unique_ptr<DisplayConnection> Open(TimePoint deadline, std::string& error);
  ~DisplayConnection();
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;

  // The first window that `query` describes, 0 when there is none; none, with why in `error`,
  // when the display did not answer by `deadline` or the connection broke.
  std::optional<uint32_t> FindWindow(const WindowQuery& query, TimePoint deadline,
                                     std::string& error);
  // The window's width in pixels, 0 when it is gone; none, with why in `error`, as above.
  std::optional<int> WindowWidth(uint32_t window, TimePoint deadline, std::string& error);
  // The width of the screen the connection opened, in pixels.
  int screen_width() const { return screen_width_; }
  // Shows a black window of the screen's size over every other one, as another program's window
  // that lies over the game's, until the connection closes. False, with why in `error`, when the
  // display did not show it by `deadline`.
  bool CoverScreen(TimePoint deadline, std::string& error);
  // Sends the window the message a window manager sends for its close button.
  void SendCloseRequest(uint32_t window);
  // Sends the window a pointer movement to (x, y) in it.
  void SendPointerMotion(uint32_t window, int x, int y);

 private:
  struct Atoms {
    uint32_t net_wm_pid = 0;
    uint32_t net_wm_name = 0;
    uint32_t utf8_string = 0;
    uint32_t wm_protocols = 0;
    uint32_t wm_delete_window = 0;
  };

  DisplayConnection(xcb_connection_t* connection, uint32_t root, int screen_width,
                    int screen_height, uint32_t black_pixel);
  bool InternAtoms(TimePoint deadline, std::string& error);
  // Waits for the answer to request `sequence` until `deadline`: false when none came or the
  // connection broke. `reply` stays null when the answer is an error (a window that went away
  // while it was asked about).
  bool Await(unsigned int sequence, TimePoint deadline, void** reply);
  // Why a wait failed, for `error`.
  std::string AwaitFailure() const;
  // Drops the errors of sent events (a window closed meanwhile), which nothing else reads.
  void DropEvents();

  xcb_connection_t* connection_;
  uint32_t root_;
  int screen_width_;
  int screen_height_;
  uint32_t black_pixel_;
  Atoms atoms_;
};

}  // namespace rex::test
