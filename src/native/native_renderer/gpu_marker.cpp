#include "gpu_marker.h"

#include <string>

#include "render_context.h"
#include "renderer_settings.h"

namespace tw::native {

void SetGpuMarker(const char* text) {
  // Markers cost a little on every draw; the setting is read once.
  static const bool enabled = GpuMarkersSetting().load();
  if (!enabled) return;
  RenderContext& context = Context();
  if (!context.frame_open || !context.frame_list) return;
  // Kept between calls, so that a marker costs no allocation once the texts have been seen.
  thread_local std::u16string wide;
  wide.clear();
  for (const char* c = text; *c != '\0'; ++c) wide.push_back(static_cast<unsigned char>(*c));
  context.frame_list->SetMarker(0, wide.c_str(),
                                static_cast<UINT>((wide.size() + 1) * sizeof(char16_t)));
}

}  // namespace tw::native
