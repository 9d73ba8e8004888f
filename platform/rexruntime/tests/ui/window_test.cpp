/*
 * Opens real windows on the X display and compares what their listeners were told, and in which
 * order, with what SDL and the window report. Input takes one of three routes: an event pushed
 * into SDL's queue, a client message sent through the X server, or a direct HandleEvent call. The
 * first two take effect only once the context is pumped, so those tests wait with PumpUntil or
 * PumpPastSentEvents before they check. Each test gets a freshly initialized context from the
 * fixture and is skipped where there is no display.
 */
#include "rex/ui/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/ui/sdl_windowed_app_context.h"
#include "test_display.h"

namespace rex::ui {
namespace {

// Logs each callback as a string in one list, so that a single comparison checks which callbacks
// came, how often and in what order. Sizes and phase are read inside the callbacks because the
// window may have moved on by the time the test looks.
class RecordingListener final : public WindowListener {
 public:
  std::vector<std::string> events;
  bool allow_close = true;
  // Starts at a phase other than the expected kClosing, so a test that finds kClosing knows
  // OnClosing stored it.
  Window::Phase phase_when_closing = Window::Phase::kClosedOpenable;
  std::uint32_t width_when_opened = 0;
  std::uint32_t height_when_opened = 0;

  void OnOpened(UIEvent& e) override {
    events.push_back("opened");
    width_when_opened = e.window->GetActualPhysicalWidth();
    height_when_opened = e.window->GetActualPhysicalHeight();
  }
  void OnClosing(UIEvent& e) override {
    events.push_back("closing");
    phase_when_closing = e.window->phase();
  }
  bool OnCloseRequested(UIEvent& e) override {
    events.push_back("close requested");
    // The answer decides the close: false leaves the window open, and neither "closing" nor
    // "closed" follows.
    return allow_close;
  }
  void OnClosed(UIEvent& e) override { events.push_back("closed"); }
  void OnFullscreenChanged(UIEvent& e) override { events.push_back("fullscreen"); }
  void OnResize(UIEvent& e) override {
    events.push_back("resize " + std::to_string(e.window->GetActualPhysicalWidth()) + "x" +
                     std::to_string(e.window->GetActualPhysicalHeight()));
  }
};

// Only queues the event, which SDL copies; the window hears of it at a later pump. The window id
// is what ties the event to this window.
void PushCloseEvent(const Window& window) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = window.sdl_window_id();
  SDL_PushEvent(&event);
}

// True means that the message was sent, not that the window has handled it: the close comes back
// through the display and needs pumping.
bool SendDeleteWindowMessage(const Window& window) {
  return testing::SendDeleteWindowMessage(window.sdl_window());
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so the context is not initialized, and GoogleTest then leaves
    // out the test body.
    REX_REQUIRE_DISPLAY();
    ASSERT_TRUE(context_.Initialize());
  }
  // A fixture member, so it outlives the windows, which are locals of the test bodies.
  SDLWindowedAppContext context_;
};

TEST_F(WindowTest, OpensAt1280x720AndTellsTheListenerOfItsLife) {
  auto window = Window::Create(context_, "rex window test", 1280, 720);
  ASSERT_NE(window, nullptr);
  RecordingListener listener;
  window->AddListener(&listener);
  EXPECT_FALSE(window->IsOpen());
  EXPECT_EQ(window->GetActualPhysicalWidth(), 0u) << "no size before it opens";

  ASSERT_TRUE(window->Open()) << window->open_failure();
  EXPECT_TRUE(window->IsOpen());
  EXPECT_EQ(window->open_failure(), "");
  EXPECT_EQ(window->phase(), Window::Phase::kOpen);
  // Sizes noted during OnOpened: the window must know its real size before it tells listeners that
  // it is open.
  EXPECT_EQ(listener.width_when_opened, 1280u);
  EXPECT_EQ(listener.height_when_opened, 720u);
  EXPECT_EQ(window->GetActualPhysicalWidth(), 1280u);
  EXPECT_EQ(window->GetActualPhysicalHeight(), 720u);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(window->sdl_window())), "rex window test");
  window->SetTitle("renamed");
  EXPECT_EQ(std::string(SDL_GetWindowTitle(window->sdl_window())), "renamed");
  EXPECT_EQ(window->GetTitle(), "renamed");

  PushCloseEvent(*window);
  ASSERT_TRUE(testing::PumpUntil(context_, [&] { return !window->IsOpen(); }));
  // A close from outside asks first and then goes through "closing" to "closed". The exact
  // comparison also rules out a "resize" for the initial size.
  EXPECT_EQ(listener.events,
            (std::vector<std::string>{"opened", "close requested", "closing", "closed"}));
  EXPECT_EQ(listener.phase_when_closing, Window::Phase::kClosing);
  EXPECT_EQ(window->phase(), Window::Phase::kClosed);
  // The Window object still exists here, but a closed window must no longer be found by its id.
  EXPECT_EQ(FindWindowBySdlId(window->sdl_window_id()), nullptr);
}

// A listener that closes the window as it is told of its opening fails the open, which says so:
// the caller would otherwise have a failure without a cause to show.
TEST_F(WindowTest, AWindowClosedAsItOpensFailsTheOpenNamingWhy) {
  class ClosingListener final : public WindowListener {
   public:
    void OnOpened(UIEvent& e) override { e.window->RequestClose(); }
  };
  auto window = Window::Create(context_, "closed at once", 320, 200);
  ClosingListener closing;
  RecordingListener listener;
  // The recorder is added ahead of the closing listener: the order expected below needs it to hear
  // "opened" before the other one closes the window.
  window->AddListener(&listener);
  window->AddListener(&closing);
  EXPECT_FALSE(window->Open());
  EXPECT_FALSE(window->IsOpen());
  EXPECT_EQ(window->open_failure(), "it was closed as it opened");
  // There is no "close requested", since RequestClose does not ask the listeners.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"opened", "closing", "closed"}));
}

TEST_F(WindowTest, ListenerCanRefuseTheClose) {
  auto window = Window::Create(context_, "refuse close", 320, 200);
  RecordingListener listener;
  listener.allow_close = false;
  window->AddListener(&listener);
  ASSERT_TRUE(window->Open());
  PushCloseEvent(*window);
  // Open has already logged "opened", so a second entry means that the pushed close was delivered.
  ASSERT_TRUE(testing::PumpUntil(context_, [&] { return listener.events.size() >= 2; }));
  EXPECT_TRUE(window->IsOpen());
  EXPECT_EQ(listener.events, (std::vector<std::string>{"opened", "close requested"}));
  // Closing by the program does not ask.
  window->RequestClose();
  // Checked without pumping: RequestClose has to finish the close before it returns.
  EXPECT_FALSE(window->IsOpen());
  EXPECT_EQ(listener.events.back(), "closed");
}

TEST_F(WindowTest, RefusedCloseFromTheWindowManagerKeepsTheLastWindowOpen) {
  auto window = Window::Create(context_, "refuse wm close", 320, 200);
  RecordingListener listener;
  listener.allow_close = false;
  window->AddListener(&listener);
  ASSERT_TRUE(window->Open());
  // Sent through the X server rather than pushed, so that SDL's own handling of a close runs too.
  // For the last window SDL by default also queues SDL_QUIT, which must not get round the
  // listener's refusal.
  ASSERT_TRUE(SendDeleteWindowMessage(*window)) << SDL_GetError();
  // Whatever SDL makes of the last window's close has been handled once a message sent after it
  // has come.
  ASSERT_TRUE(testing::PumpPastSentEvents(context_, window->sdl_window()))
      << "the display did not pass on a message within " << testing::kDisplayTimeout.count()
      << " s (SDL: " << SDL_GetError() << ")";
  // A window that stays open gives no event to wait for, so only the message sent after the close
  // shows that it is time to look.
  EXPECT_TRUE(window->IsOpen());
  EXPECT_EQ(listener.events, (std::vector<std::string>{"opened", "close requested"}));

  // The same window must still react to a second request, which shows that the refusal alone kept
  // it open.
  listener.allow_close = true;
  ASSERT_TRUE(SendDeleteWindowMessage(*window)) << SDL_GetError();
  ASSERT_TRUE(testing::PumpUntil(context_, [&] { return !window->IsOpen(); }));
  EXPECT_EQ(listener.events.back(), "closed");
}

TEST_F(WindowTest, ResizeIsReportedWithTheNewPixelSize) {
  auto window = Window::Create(context_, "resize", 640, 360);
  RecordingListener listener;
  window->AddListener(&listener);
  ASSERT_TRUE(window->Open());
  // Resized through SDL behind the Window's back, so the new size can reach it only as an event
  // from a later pump.
  SDL_SetWindowSize(window->sdl_window(), 800, 600);
  ASSERT_TRUE(testing::PumpUntil(context_, [&] { return listener.events.size() >= 2; }));
  EXPECT_EQ(listener.events.back(), "resize 800x600");
  std::uint32_t width = 0, height = 0;
  // Called for the size it writes to its two arguments: the image read back must follow the resize
  // as well, not just the reported size.
  window->ReadPixels(width, height);
  EXPECT_EQ(width, 800u);
  EXPECT_EQ(height, 600u);
}

TEST_F(WindowTest, FullscreenBeforeAndAfterOpen) {
  auto window = Window::Create(context_, "fullscreen", 640, 360);
  RecordingListener listener;
  window->AddListener(&listener);
  // No SDL window exists yet, so the wish has to be remembered and applied by Open.
  window->SetFullscreen(true);
  EXPECT_TRUE(window->IsFullscreen());
  ASSERT_TRUE(window->Open());
  EXPECT_NE(SDL_GetWindowFlags(window->sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  window->SetFullscreen(false);
  EXPECT_FALSE(window->IsFullscreen());
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this bit being clear
  // rules out both kinds of fullscreen.
  EXPECT_EQ(SDL_GetWindowFlags(window->sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
  // Two switches, two notices. Counting them, rather than comparing the whole list, tolerates
  // resizes logged in between.
  EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "fullscreen"), 2);
}

TEST_F(WindowTest, KeyEventsReachInputListenersHighestZOrderFirst) {
  auto window = Window::Create(context_, "keys", 320, 200);
  ASSERT_TRUE(window->Open());
  struct Recorder final : WindowInputListener {
    Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void OnKeyDown(KeyEvent& e) override {
      log.push_back(name + (e.is_repeat ? " repeat " : " down ") + SDL_GetKeyName(e.key_code));
    }
    void OnKeyUp(KeyEvent& e) override { log.push_back(name + " up"); }
    // A reference to one log shared by both recorders, which is what makes the order between them
    // visible.
    std::vector<std::string>& log;
    std::string name;
  };
  std::vector<std::string> log;
  Recorder low(log, "low"), high(log, "high");
  // The low listener is added first, so plain order of adding would call it first and fail the
  // test.
  window->AddInputListener(&low, 0);
  window->AddInputListener(&high, 64);
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = window->sdl_window_id();
  event.key.keysym.sym = SDLK_F3;
  // Handed straight to the window, past SDL's queue, so the listeners have run when the call
  // returns and no pump is needed.
  window->HandleEvent(event);
  event.key.repeat = 1;
  window->HandleEvent(event);
  window->RemoveInputListener(&high);
  // Key down and key up share the event.key fields, so only the type changes. With the high
  // listener removed, just "low up" may follow.
  event.type = SDL_KEYUP;
  window->HandleEvent(event);
  EXPECT_EQ(log, (std::vector<std::string>{"high down F3", "low down F3", "high repeat F3",
                                           "low repeat F3", "low up"}));
}

TEST_F(WindowTest, DestroyingAnOpenWindowClosesItWithoutCallingRemovedListeners) {
  auto window = Window::Create(context_, "destroy", 320, 200);
  RecordingListener listener;
  window->AddListener(&listener);
  ASSERT_TRUE(window->Open());
  // Kept to ask about the address once the window is gone; the test does not dereference it after
  // the reset.
  const Window* raw = window.get();
  EXPECT_TRUE(IsLiveWindow(raw));
  // Removed while the window is open, so the close made by the destructor must leave the log at
  // "opened".
  window->RemoveListener(&listener);
  window.reset();
  EXPECT_FALSE(IsLiveWindow(raw));
  EXPECT_EQ(listener.events, (std::vector<std::string>{"opened"}));
  EXPECT_TRUE(OpenWindows().empty());
}

}  // namespace
}  // namespace rex::ui
