// Takes a picture of an X window's own contents, whatever lies over it on the screen, and writes
// it as a PNG file. A picture read from the screen (`import -window`, `xwd`) shows what covers
// the window instead of it. This tool asks the X server to keep the window's contents in a
// pixmap of its own (the Composite extension's automatic redirection, which leaves the screen as
// it was), waits until the program has painted the whole window into it (the Damage extension),
// and reads that pixmap.
//
//   tw_window_capture <window id> <picture.png>
//
// Exits with 0 when the picture is written, 1 with the cause on stderr when it is not, 2 on a
// wrong command line.
#include <png.h>
#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the window's program may take to paint the whole window once it is redirected: it
// paints every frame, so a window not painted in this long is not being painted.
constexpr std::chrono::seconds kPaintWait{10};

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct Failure {
  std::string cause;
};

// The X server's answer to a checked request: none when it accepted it, else its error code.
std::optional<int> RequestError(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
  if (!error) return std::nullopt;
  return error->error_code;
}

// One colour channel of the window's pixels: where it lies in a pixel and the 8-bit intensity of
// each of its values.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  std::vector<uint8_t> intensity;

  uint8_t Of(uint32_t pixel) const { return intensity[(pixel & mask) >> shift]; }
};

// What the picture is made of: the window's size and how its pixels hold their colours.
struct WindowFormat {
  int width = 0, height = 0;
  Channel red, green, blue;
};

// A channel's values are intensities in even steps (a true-colour visual).
Channel EvenChannel(uint32_t mask) {
  Channel channel{mask, __builtin_ctz(mask), {}};
  const uint32_t maximum = mask >> channel.shift;
  for (uint32_t value = 0; value <= maximum; ++value) {
    channel.intensity.push_back(uint8_t(value * 255 / maximum));
  }
  return channel;
}

// A direct-colour visual: each channel's value is an entry of the window's colour map, which
// SDL fills with its gamma ramp; the screen shows the entry's intensity.
bool ReadColourMap(xcb_connection_t* connection, xcb_colormap_t colour_map, WindowFormat& format,
                   Failure& failure) {
  Channel* channels[] = {&format.red, &format.green, &format.blue};
  uint32_t entries = 0;
  for (const Channel* channel : channels) {
    entries = std::max(entries, (channel->mask >> channel->shift) + 1);
  }
  std::vector<uint32_t> pixels;
  for (uint32_t value = 0; value < entries; ++value) {
    uint32_t pixel = 0;
    for (const Channel* channel : channels) pixel |= (value << channel->shift) & channel->mask;
    pixels.push_back(pixel);
  }
  Reply<xcb_query_colors_reply_t> colours(xcb_query_colors_reply(
      connection, xcb_query_colors(connection, colour_map, uint32_t(pixels.size()), pixels.data()),
      nullptr));
  if (!colours || xcb_query_colors_colors_length(colours.get()) != int(entries)) {
    failure.cause = "the display does not give the window's colour map";
    return false;
  }
  const xcb_rgb_t* rgb = xcb_query_colors_colors(colours.get());
  for (uint32_t value = 0; value < entries; ++value) {
    if (value <= format.red.mask >> format.red.shift) {
      format.red.intensity[value] = uint8_t(rgb[value].red >> 8);
    }
    if (value <= format.green.mask >> format.green.shift) {
      format.green.intensity[value] = uint8_t(rgb[value].green >> 8);
    }
    if (value <= format.blue.mask >> format.blue.shift) {
      format.blue.intensity[value] = uint8_t(rgb[value].blue >> 8);
    }
  }
  return true;
}

// The window's size and how its visual holds colours; true-colour and direct-colour visuals are
// read.
WindowFormat FormatOf(xcb_connection_t* connection, xcb_window_t window, Failure& failure) {
  WindowFormat format;
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr));
  if (!geometry || !attributes) {
    failure.cause = "the display has no such window";
    return format;
  }
  for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
       screen.rem > 0; xcb_screen_next(&screen)) {
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen.data);
         depth.rem > 0; xcb_depth_next(&depth)) {
      for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data);
           visual.rem > 0; xcb_visualtype_next(&visual)) {
        if (visual.data->visual_id != attributes->visual) continue;
        const uint8_t kind = visual.data->_class;
        if ((kind != XCB_VISUAL_CLASS_TRUE_COLOR && kind != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
            visual.data->red_mask == 0 || visual.data->green_mask == 0 ||
            visual.data->blue_mask == 0) {
          failure.cause = "the window's visual keeps no colour channels";
          return format;
        }
        format.width = geometry->width;
        format.height = geometry->height;
        format.red = EvenChannel(visual.data->red_mask);
        format.green = EvenChannel(visual.data->green_mask);
        format.blue = EvenChannel(visual.data->blue_mask);
        if (kind == XCB_VISUAL_CLASS_DIRECT_COLOR) {
          ReadColourMap(connection, attributes->colormap, format, failure);
        }
        return format;
      }
    }
  }
  failure.cause = "the window's visual is not one of the screen's";
  return format;
}

// Whether the display has the extension, for the cause of a failure.
bool HasExtension(xcb_connection_t* connection, xcb_extension_t* extension, const char* name,
                  Failure& failure) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
  if (data && data->present) return true;
  failure.cause = std::string("the display has no ") + name + " extension";
  return false;
}

// Keeps the window's contents in a pixmap of their own and waits until the whole window has been
// painted into it. Automatic redirection leaves the screen showing the window as before; where
// another program (a compositing window manager) already keeps the window in a pixmap, the
// request is refused and that pixmap holds the contents.
bool RedirectAndAwaitPaint(xcb_connection_t* connection, xcb_window_t window,
                           const WindowFormat& format, Failure& failure) {
  if (!HasExtension(connection, &xcb_composite_id, "Composite", failure) ||
      !HasExtension(connection, &xcb_damage_id, "Damage", failure) ||
      !HasExtension(connection, &xcb_xfixes_id, "XFixes", failure)) {
    return false;
  }
  // Damage takes regions of XFixes, and both answer only once the client has named its version.
  Reply<xcb_composite_query_version_reply_t> composite(xcb_composite_query_version_reply(
      connection, xcb_composite_query_version(connection, 0, 4), nullptr));
  Reply<xcb_xfixes_query_version_reply_t> xfixes(xcb_xfixes_query_version_reply(
      connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
  Reply<xcb_damage_query_version_reply_t> damage_version(xcb_damage_query_version_reply(
      connection, xcb_damage_query_version(connection, 1, 1), nullptr));
  if (!composite || composite->minor_version < 2 || !xfixes || !damage_version) {
    failure.cause = "the display's Composite, XFixes or Damage extension is too old";
    return false;
  }
  const std::optional<int> redirected = RequestError(
      connection,
      xcb_composite_redirect_window_checked(connection, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
  if (redirected && *redirected != XCB_ACCESS) {
    failure.cause = "the display refused to keep the window's contents (X error " +
                    std::to_string(*redirected) + ")";
    return false;
  }
  const xcb_damage_damage_t damage = xcb_generate_id(connection);
  if (RequestError(connection, xcb_damage_create_checked(connection, damage, window,
                                                         XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX))) {
    failure.cause = "the display does not report the window's painting";
    return false;
  }
  // Only what is painted from now on counts: the pixmap starts as a copy of the screen.
  xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
  xcb_flush(connection);

  const uint8_t damage_event =
      xcb_get_extension_data(connection, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
  int left = format.width, top = format.height, right = 0, bottom = 0;
  const Clock::time_point deadline = Clock::now() + kPaintWait;
  while (left > 0 || top > 0 || right < format.width || bottom < format.height) {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
      if ((event->response_type & 0x7F) != damage_event) continue;
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
      left = std::min<int>(left, notify->area.x);
      top = std::min<int>(top, notify->area.y);
      right = std::max<int>(right, notify->area.x + notify->area.width);
      bottom = std::max<int>(bottom, notify->area.y + notify->area.height);
    }
    if (xcb_connection_has_error(connection)) {
      failure.cause = "the connection to the display broke";
      return false;
    }
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      failure.cause =
          "the window was not painted whole within " + std::to_string(kPaintWait.count()) + " s";
      return false;
    }
    pollfd descriptor = {xcb_get_file_descriptor(connection), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(remaining.count()));
  }
  return true;
}

// The window's pixmap as rows of 8-bit red, green and blue.
std::vector<uint8_t> ReadPixmap(xcb_connection_t* connection, xcb_window_t window,
                                const WindowFormat& format, Failure& failure) {
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  if (RequestError(connection,
                   xcb_composite_name_window_pixmap_checked(connection, window, pixmap))) {
    failure.cause = "the display does not keep the window's contents";
    return {};
  }
  Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(connection,
                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                        uint16_t(format.width), uint16_t(format.height), ~0u),
                          nullptr));
  xcb_free_pixmap(connection, pixmap);
  const size_t pixels = size_t(format.width) * size_t(format.height);
  if (!image || size_t(xcb_get_image_data_length(image.get())) != pixels * 4 ||
      xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    failure.cause = "the display gave no picture of 32-bit pixels of the window";
    return {};
  }
  const uint8_t* data = xcb_get_image_data(image.get());
  std::vector<uint8_t> rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t pixel = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 |
                           uint32_t(data[4 * i + 2]) << 16 | uint32_t(data[4 * i + 3]) << 24;
    rgb[3 * i] = format.red.Of(pixel);
    rgb[3 * i + 1] = format.green.Of(pixel);
    rgb[3 * i + 2] = format.blue.Of(pixel);
  }
  return rgb;
}

// Writes the picture beside `path`, then renames it into place.
bool WritePng(const std::filesystem::path& path, const WindowFormat& format,
              const std::vector<uint8_t>& rgb, Failure& failure) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(format.width);
  image.height = uint32_t(format.height);
  image.format = PNG_FORMAT_RGB;
  const std::filesystem::path partial = path.string() + ".partial";
  if (!png_image_write_to_file(&image, partial.c_str(), 0, rgb.data(), 0, nullptr)) {
    failure.cause = "cannot write " + partial.string() + ": " + image.message;
    return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    failure.cause =
        "cannot rename " + partial.string() + " to " + path.string() + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long window = argc == 3 ? std::strtoul(argv[1], &end, 0) : 0;
  if (argc != 3 || end == argv[1] || *end != '\0' || window == 0 || window > UINT32_MAX) {
    std::fprintf(stderr, "usage: %s <window id> <picture.png>\n", argv[0]);
    return 2;
  }
  Failure failure;
  Connection connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get())) {
    failure.cause = "the display cannot be opened";
  } else {
    const WindowFormat format = FormatOf(connection.get(), xcb_window_t(window), failure);
    if (failure.cause.empty() &&
        RedirectAndAwaitPaint(connection.get(), xcb_window_t(window), format, failure)) {
      const std::vector<uint8_t> rgb =
          ReadPixmap(connection.get(), xcb_window_t(window), format, failure);
      if (!rgb.empty() && WritePng(argv[2], format, rgb, failure)) return 0;
    }
  }
  std::fprintf(stderr, "%s: no picture of window %s: %s\n", argv[0], argv[1],
               failure.cause.c_str());
  return 1;
}
