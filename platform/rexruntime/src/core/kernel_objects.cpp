// Kernel objects, the handle table, the kernel state and the achievement manager.
#include <atomic>
#include <utility>
#include <vector>

#include "core/internal_log.h"
#include "core/kernel_interval.h"
#include "rex/runtime.h"
#include "rex/system/achievement_manager.h"
#include "rex/system/kernel_state.h"
#include "rex/system/object_table.h"
#include "rex/system/xobject.h"

namespace rex::system {
namespace {

// The state built last, until it is destroyed; null when there is none.
std::atomic<KernelState*> current_kernel_state{nullptr};
// Longer timeouts (in 100 ns units, about a year) wait for ever, so the deadline cannot overflow.
constexpr uint64_t kLongestFiniteWait = 315'360'000'000'000ull;

}  // namespace

XObject::XObject(KernelState* kernel_state, Type type) : kernel_state_(kernel_state), type_(type) {}

XObject::~XObject() = default;

// Relaxed order is enough, as the caller already holds a reference and the count cannot reach zero
// meanwhile.
void XObject::Retain() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void XObject::Release() {
  // The thread that drops the last reference must see the other threads' writes to the object
  // before deleting it, hence acquire and release.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Waits for the signal without clearing it, so one Signal lets every waiter through. The first
// three arguments are not used, and a null timeout waits without limit.
X_STATUS XObject::Wait(uint32_t wait_reason, uint32_t processor_mode, uint32_t alertable,
                       uint64_t* opt_timeout) {
  std::unique_lock lock(signal_mutex_);
  if (!opt_timeout) {
    signal_cv_.wait(lock, [this] { return signalled_; });
    return X_STATUS_SUCCESS;
  }
  uint64_t units = IntervalUnits(static_cast<int64_t>(*opt_timeout));
  if (units > kLongestFiniteWait) {
    signal_cv_.wait(lock, [this] { return signalled_; });
    return X_STATUS_SUCCESS;
  }
  auto timeout = std::chrono::nanoseconds(units * 100);
  // The flag is tested before sleeping, so a zero timeout is a plain poll, and again after each
  // wake, so a spurious one does not end the wait.
  return signal_cv_.wait_for(lock, timeout, [this] { return signalled_; }) ? X_STATUS_SUCCESS
                                                                           : X_STATUS_TIMEOUT;
}

bool XObject::signalled() const {
  std::lock_guard lock(signal_mutex_);
  return signalled_;
}

void XObject::Signal() {
  {
    std::lock_guard lock(signal_mutex_);
    // Set under the lock, or a waiter between its test and its sleep could miss the notification.
    signalled_ = true;
  }
  signal_cv_.notify_all();
}

namespace util {

ObjectTable::~ObjectTable() { Clear(); }

uint32_t ObjectTable::AddHandle(XObject* object) {
  // This reference belongs to the table until RemoveHandle or Clear drops it.
  object->Retain();
  std::lock_guard lock(mutex_);
  uint32_t handle = next_handle_;
  next_handle_ += 4;
  object->set_handle(handle);
  objects_.emplace(handle, object);
  return handle;
}

bool ObjectTable::RemoveHandle(uint32_t handle) {
  XObject* object = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return false;
    object = it->second;
    objects_.erase(it);
  }
  // Done after unlocking, as it may destroy the object, and a destructor that uses the table would
  // otherwise meet its held lock.
  object->Release();
  return true;
}

object_ref<XObject> ObjectTable::LookupObject(uint32_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return {};
  // Retained while the lock is held; otherwise another thread could remove and delete the object
  // between the search and the retain.
  return retain_object(it->second);
}

void ObjectTable::Clear() {
  std::map<uint32_t, XObject*> objects;
  {
    std::lock_guard lock(mutex_);
    objects.swap(objects_);
  }
  // Goes from the highest handle down, so objects added later are released before earlier ones.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) it->second->Release();
}

}  // namespace util

KernelState::KernelState(Runtime* runtime, memory::Memory* memory,
                         runtime::FunctionDispatcher* dispatcher)
    : runtime_(runtime), memory_(memory), dispatcher_(dispatcher) {
  current_kernel_state.store(this);
}

KernelState::~KernelState() {
  // Runs while this state is still the current one, so code run by the releases can still reach it
  // through kernel_state().
  object_table_.Clear();
  KernelState* expected = this;
  // Withdraws this state only if it is still the current one; a newer one stays in place.
  current_kernel_state.compare_exchange_strong(expected, nullptr);
}

IGraphicsSystem* KernelState::graphics_system() const {
  return runtime_ ? runtime_->graphics_system() : nullptr;
}

void KernelState::TerminateTitle() {
  // Stops no thread itself: it sets the flag that the blocking exports poll. The exchange keeps
  // repeated calls from logging again.
  if (!terminating_.exchange(true)) RuntimeLog(spdlog::level::debug, "Title terminating");
}

KernelState* kernel_state() { return current_kernel_state.load(); }

uint64_t AchievementManager::RegisterNotificationCallback(NotificationCallback callback) {
  std::lock_guard lock(mutex_);
  uint64_t id = next_id_++;
  callbacks_.emplace(id, std::move(callback));
  return id;
}

void AchievementManager::UnregisterCallback(uint64_t id) {
  // Waits for a delivery running on another thread, so the callback is not called once this
  // returns. Notify takes the two locks in the same order, which prevents a deadlock.
  std::lock_guard delivery(delivery_mutex_);
  std::lock_guard lock(mutex_);
  callbacks_.erase(id);
}

void AchievementManager::Notify(const AchievementEvent& event) {
  std::lock_guard delivery(delivery_mutex_);
  std::vector<std::pair<uint64_t, NotificationCallback>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // Copied so that callbacks run without this lock and may register others; those added during a
    // delivery first hear of the next event.
    callbacks.assign(callbacks_.begin(), callbacks_.end());
  }
  for (const auto& [id, cb] : callbacks) {
    bool still_registered;
    {
      std::lock_guard lock(mutex_);
      still_registered = callbacks_.count(id) != 0;
    }
    // An earlier callback of this delivery may have unregistered this one.
    if (still_registered) cb(event);
  }
}

}  // namespace rex::system
