// The title's achievements and who is told when one unlocks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace rex::system {

struct AchievementEvent {
  uint32_t title_id;
  uint32_t achievement_id;
  std::string name;
  std::string description;
};

class AchievementManager {
 public:
  using NotificationCallback = std::function<void(const AchievementEvent&)>;

  // Returns a non-zero id.
  uint64_t RegisterNotificationCallback(NotificationCallback callback);
  // Once this returns the callback is not running on any thread and is never called again, so
  // its owner may be destroyed.
  void UnregisterCallback(uint64_t id);
  // Tells every registered callback, on the calling thread.
  void Notify(const AchievementEvent& event);

 private:
  // Held while callbacks run, so an unregistering owner waits for a delivery in flight; recursive
  // so a callback may unregister itself.
  std::recursive_mutex delivery_mutex_;
  std::mutex mutex_;
  std::map<uint64_t, NotificationCallback> callbacks_;
  uint64_t next_id_ = 1;
};

}  // namespace rex::system
