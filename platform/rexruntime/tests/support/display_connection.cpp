/*
 * Talks to an X display over xcb with a deadline on each wait for an answer, to find windows,
 * measure them, cover the screen and send windows synthetic events. Open connects, picks the
 * screen and interns the atoms that FindWindow and SendCloseRequest later put into their requests,
 * so a connection is handed out only once those are known. Questions are sent first and their
 * sequence numbers go to Await, which flushes, polls and yields the raw reply; callers wrap it in
 * Reply, which frees it. Sending an event expects no answer, so those methods just flush.
 */
#include "display_connection.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace rex::test {

namespace {

using Clock = std::chrono::steady_clock;

// The longest title looked at, in the 32-bit units of a property request.
constexpr uint32_t kTitleWords = 1024;

// xcb replies are allocated with malloc, so they need free rather than delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
using Reply = std::unique_ptr<void, FreeReply>;

// The bytes of a property, empty when the display answered with an error or there is none.
std::string PropertyBytes(const Reply& reply) {
  if (!reply) return {};
  auto* property = static_cast<xcb_get_property_reply_t*>(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(property)),
                     static_cast<size_t>(xcb_get_property_value_length(property)));
}

}  // namespace

// Returns null with error set when connecting, opening or interning fails. On success the returned
// object owns the connection.
std::unique_ptr<DisplayConnection> DisplayConnection::Open(TimePoint deadline, std::string& error) {
  // xcb_connect waits for the server's greeting without a limit, so it runs on a thread of its
  // own; a connection that comes only after the deadline is closed there.
  struct Attempt {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    // Guarded by mutex, like done. Whichever side takes the lock first decides who owns the
    // connection: done hands it to Open, abandoned leaves it to the thread to close.
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
  };
  // Shared, because the detached thread can outlive Open after a timeout and still needs the mutex
  // and the flags.
  auto attempt = std::make_shared<Attempt>();
  std::thread([attempt] {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
      xcb_disconnect(connection);
      return;
    }
    attempt->connection = connection;
    attempt->screen = screen;
    attempt->done = true;
    attempt->done_changed.notify_all();
  }).detach();
  std::unique_lock lock(attempt->mutex);
  // The predicate is checked once more at the deadline, so a connection that arrived just then
  // still counts.
  if (!attempt->done_changed.wait_until(lock, deadline, [&] { return attempt->done; })) {
    attempt->abandoned = true;
    error = "the display did not accept a connection in time";
    return nullptr;
  }
  xcb_connection_t* connection = attempt->connection;
  // xcb_connect returns an object even when it fails, never null, so failure shows only here and
  // the object still has to be disconnected.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    error = "the display could not be opened";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The screen number is the one the display name selects; with screen 1 the iterator advances
  // once, from the first root to the second.
  for (int i = 0; i < attempt->screen && screens.rem > 0; ++i) xcb_screen_next(&screens);
  std::unique_ptr<DisplayConnection> display(
      new DisplayConnection(connection, screens.data->root, screens.data->width_in_pixels,
                            screens.data->height_in_pixels, screens.data->black_pixel));
  // On failure display goes out of scope and its destructor closes the connection.
  if (!display->InternAtoms(deadline, error)) return nullptr;
  return display;
}

DisplayConnection::DisplayConnection(xcb_connection_t* connection, uint32_t root, int screen_width,
                                     int screen_height, uint32_t black_pixel)
    : connection_(connection),
      root_(root),
      screen_width_(screen_width),
      screen_height_(screen_height),
      black_pixel_(black_pixel) {}

DisplayConnection::~DisplayConnection() { xcb_disconnect(connection_); }

// All the requests go out before the first wait, so the atoms cost about one round trip together.
// The 0 passed for only_if_exists makes the server create a name it does not know yet.
bool DisplayConnection::InternAtoms(TimePoint deadline, std::string& error) {
  const struct {
    const char* name;
    uint32_t* atom;
  } atoms[] = {{"_NET_WM_PID", &atoms_.net_wm_pid},
               {"_NET_WM_NAME", &atoms_.net_wm_name},
               {"UTF8_STRING", &atoms_.utf8_string},
               {"WM_PROTOCOLS", &atoms_.wm_protocols},
               {"WM_DELETE_WINDOW", &atoms_.wm_delete_window}};
  std::vector<unsigned int> requests;
  for (const auto& atom : atoms) {
    requests.push_back(
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(atom.name)), atom.name)
            .sequence);
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    void* answer = nullptr;
    if (!Await(requests[i], deadline, &answer) || answer == nullptr) {
      error = std::string("the display did not name the atom ") + atoms[i].name + " in time";
      return false;
    }
    const Reply reply(answer);
    *atoms[i].atom = static_cast<xcb_intern_atom_reply_t*>(answer)->atom;
  }
  return true;
}

// True means the server has answered, which includes answering with an error: reply is then null,
// as for a window that has vanished. False means the deadline passed or the connection broke, and
// AwaitFailure tells which.
bool DisplayConnection::Await(unsigned int sequence, TimePoint deadline, void** reply) {
  *reply = nullptr;
  if (xcb_flush(connection_) <= 0) return false;
  for (;;) {
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, sequence, reply, &error) != 0) {
      std::free(error);
      return xcb_connection_has_error(connection_) == 0;
    }
    // Rounded up, so a remaining 0.3 ms becomes a 1 ms poll instead of counting as expired. Each
    // poll lasts at most 1000 ms: with 2500 ms left and a silent server, the waits are about 1000,
    // 1000 and 500 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
  }
}

std::string DisplayConnection::AwaitFailure() const {
  return xcb_connection_has_error(connection_) != 0 ? "the connection to the display broke"
                                                    : "the display did not answer in time";
}

// Errors of requests sent without a check, such as an event sent to a window that is gone, are
// queued here as events too, and would pile up if nobody took them out.
void DisplayConnection::DropEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
}

// Returns nullopt when the display fails to answer, but 0 when the search finished without a
// match. A pid of 0 in the query accepts any owner, and an empty title without whole_title matches
// every title.
std::optional<uint32_t> DisplayConnection::FindWindow(const WindowQuery& query, TimePoint deadline,
                                                      std::string& error) {
  DropEvents();
  const auto title_matches = [&](const std::string& title) {
    return query.whole_title ? title == query.title : title.find(query.title) != std::string::npos;
  };
  uint32_t found = 0;
  // Level by level from the root, each level's questions asked at once: one round trip a level
  // instead of several a window.
  std::vector<xcb_window_t> level{root_};
  while (!level.empty() && found == 0) {
    enum Question { kPid, kName, kNetName, kAttributes, kTree, kQuestions };
    struct Asked {
      xcb_window_t window;
      unsigned int sequences[kQuestions];
    };
    std::vector<Asked> asked;
    for (const xcb_window_t window : level) {
      asked.push_back(
          {window,
           {xcb_get_property(connection_, 0, window, atoms_.net_wm_pid, XCB_ATOM_CARDINAL, 0, 1)
                .sequence,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kTitleWords)
                .sequence,
            xcb_get_property(connection_, 0, window, atoms_.net_wm_name, atoms_.utf8_string, 0,
                             kTitleWords)
                .sequence,
            xcb_get_window_attributes(connection_, window).sequence,
            xcb_query_tree(connection_, window).sequence}});
    }
    std::vector<xcb_window_t> next;
    // Replies are collected for the whole level even after a match, so none stay queued in the
    // connection. The first match in order wins.
    for (const Asked& questions : asked) {
      Reply answers[kQuestions];
      for (int i = 0; i < kQuestions; ++i) {
        void* answer = nullptr;
        if (!Await(questions.sequences[i], deadline, &answer)) {
          error = AwaitFailure();
          return std::nullopt;
        }
        answers[i].reset(answer);
      }
      const std::string owner = PropertyBytes(answers[kPid]);
      uint32_t owner_pid = 0;
      // The property is asked for as one 32-bit unit, so a valid one has exactly 4 bytes.
      // Otherwise the owner stays 0, which no nonzero pid in the query matches.
      if (owner.size() == sizeof(owner_pid)) std::memcpy(&owner_pid, owner.data(), owner.size());
      // Viewable means that the window and all its ancestors are mapped; a mapped child of an
      // unmapped parent does not count.
      const bool viewable =
          answers[kAttributes] &&
          static_cast<xcb_get_window_attributes_reply_t*>(answers[kAttributes].get())->map_state ==
              XCB_MAP_STATE_VIEWABLE;
      if (found == 0 && (query.pid == 0 || owner_pid == static_cast<uint32_t>(query.pid)) &&
          (!query.shown || viewable) &&
          (title_matches(PropertyBytes(answers[kName])) ||
           title_matches(PropertyBytes(answers[kNetName])))) {
        found = questions.window;
      }
      // A window destroyed since its parent was listed answers with errors, leaving its replies
      // null; it then adds no children and the search goes on.
      if (answers[kTree]) {
        auto* tree = static_cast<xcb_query_tree_reply_t*>(answers[kTree].get());
        const xcb_window_t* children = xcb_query_tree_children(tree);
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
      }
    }
    level = std::move(next);
  }
  return found;
}

std::optional<int> DisplayConnection::WindowWidth(uint32_t window, TimePoint deadline,
                                                  std::string& error) {
  void* answer = nullptr;
  if (!Await(xcb_get_geometry(connection_, window).sequence, deadline, &answer)) {
    error = AwaitFailure();
    return std::nullopt;
  }
  const Reply geometry(answer);
  // Width is 0 when the server answered with an error, for instance because the window no longer
  // exists; nullopt is kept for a missing answer.
  return geometry ? static_cast<xcb_get_geometry_reply_t*>(answer)->width : 0;
}

// The cover is not destroyed here: it stays until the connection closes, when the server removes
// the client's windows. Values must follow the order of the mask bits, back pixel before override
// redirect.
bool DisplayConnection::CoverScreen(TimePoint deadline, std::string& error) {
  const xcb_window_t cover = xcb_generate_id(connection_);
  // Placed by no window manager, and painted black by the server wherever it is exposed.
  const uint32_t values[] = {black_pixel_, 1};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover, root_, 0, 0,
                    static_cast<uint16_t>(screen_width_), static_cast<uint16_t>(screen_height_), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection_, cover);
  // The server takes requests in order: once it answers a question asked after the map, the
  // window is shown.
  void* answer = nullptr;
  if (!Await(xcb_get_window_attributes(connection_, cover).sequence, deadline, &answer)) {
    error = AwaitFailure();
    return false;
  }
  const Reply attributes(answer);
  if (!attributes || static_cast<xcb_get_window_attributes_reply_t*>(answer)->map_state !=
                         XCB_MAP_STATE_VIEWABLE) {
    error = "the display did not show the covering window";
    return false;
  }
  return true;
}

// The WM_DELETE_WINDOW message asks the program to close the window itself. With an empty event
// mask the server delivers it to the client that created the window.
void DisplayConnection::SendCloseRequest(uint32_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atoms_.wm_protocols;
  event.data.data32[0] = atoms_.wm_delete_window;
  event.data.data32[1] = XCB_CURRENT_TIME;
  static_assert(sizeof(event) == 32, "an X event is 32 bytes");
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

// x and y are relative to the window and are narrowed to the protocol's 16 bits. The real pointer
// does not move; the window's creator just receives the event.
void DisplayConnection::SendPointerMotion(uint32_t window, int x, int y) {
  xcb_motion_notify_event_t event{};
  event.response_type = XCB_MOTION_NOTIFY;
  event.time = XCB_CURRENT_TIME;
  event.root = root_;
  event.event = window;
  event.event_x = static_cast<int16_t>(x);
  event.event_y = static_cast<int16_t>(y);
  event.same_screen = 1;
  static_assert(sizeof(event) == 32, "an X event is 32 bytes");
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

}  // namespace rex::test
