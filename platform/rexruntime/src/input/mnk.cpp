/*
 * Hands mouse travel from the window events to a camera hook: deltas add up until they are taken,
 * which resets them to zero.
 */
#include "rex/input/mnk.h"

#include <atomic>
#include <mutex>

namespace rex::input::mnk {
namespace {

std::atomic<bool> camera_hook_active = false;
std::atomic<unsigned long long> aim_frames = 0;
std::mutex delta_mutex;
float delta_x = 0.0f;
float delta_y = 0.0f;

}  // namespace

bool IsMouseCameraHookActive() { return camera_hook_active; }

void SetMouseCameraHookActive(bool active) { camera_hook_active = active; }

void TakeMouseCameraDelta(float& dx, float& dy) {
  // Both axes are read and cleared under one lock, so movement added meanwhile counts in the next
  // take instead of being lost.
  std::lock_guard lock(delta_mutex);
  dx = delta_x;
  dy = delta_y;
  delta_x = delta_y = 0.0f;
}

void NoteMouseAimFrame() { ++aim_frames; }

unsigned long long MouseAimFrameCount() { return aim_frames; }

void AddMouseDelta(float dx, float dy) {
  std::lock_guard lock(delta_mutex);
  delta_x += dx;
  delta_y += dy;
}

}  // namespace rex::input::mnk
