// The port's hooks, overrides and input filter in the recompiled game, one file per area in
// tarnwell_hooks/: frame_pacing (60 frames per second), title_mode (intro skip),
// threads_and_saves (thread names, save-error remap, stack scale), diagnostics (physics error
// stream, sound cues, draw mix, resource origin), pad_layout (controller layouts, keyboard
// driving) and hook_support (their clock, log lines and guest memory); the mouse camera and the
// car's look-around are tarnwell_camera_hook.cpp. The mid-function hooks are declared with the
// guest code module that calls them (host_hooks.h); this header holds what the program calls.
#pragma once

// Hands the runtime the controller-layout filter for every pad state; once, after logging is set
// up and before the game starts.
void TWInstallPadLayoutFilter();

// True while Ferrin drives: the game's driving routine ran less than tw_pad_layout_vehicle_ms
// ago.
bool IsDriving();
