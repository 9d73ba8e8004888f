// Keeps an X error of an OpenGL (GLX) request from ending the program while a window opens.
//
// SDL makes some GLX requests without an error handler of its own (it creates a throw-away
// context while it looks for the GL extensions), so a display that refuses OpenGL, such as one
// without indirect GLX when LIBGL_ALWAYS_INDIRECT is set, would let Xlib's default handler exit
// the process with a message on stderr only. Caught, the refusal becomes the cause of a failed
// open.
#pragma once

#include <string>

namespace rex::ui {

class GlxErrorCatch {
 public:
  // Catches, until destroyed, the X errors of GLX requests on any display connection; every
  // other X error still goes to the handler that was there before.
  GlxErrorCatch();
  ~GlxErrorCatch();
  GlxErrorCatch(const GlxErrorCatch&) = delete;
  GlxErrorCatch& operator=(const GlxErrorCatch&) = delete;

  // The first caught error, in Xlib's words ("BadValue (integer parameter out of range for
  // operation)"); empty when none came.
  std::string first_error() const;
};

}  // namespace rex::ui
