// Kernel objects: reference counted, waitable, reachable by handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "rex/xstatus.h"

namespace rex::system {

class KernelState;

class XObject {
 public:
  enum class Type : uint32_t {
    kUndefined = 0,
    kThread = 12,
  };

  XObject(KernelState* kernel_state, Type type);
  XObject(const XObject&) = delete;
  XObject& operator=(const XObject&) = delete;

  KernelState* kernel_state() const { return kernel_state_; }
  Type type() const { return type_; }
  // The handle in the kernel's object table; 0 when not in it.
  uint32_t handle() const { return handle_; }
  void set_handle(uint32_t handle) { handle_ = handle; }

  void Retain();
  // Drops one reference; the last one deletes the object.
  void Release();

  // Blocks until the object is signalled. timeout: null waits for ever, otherwise 100 ns units,
  // negative relative, 0 polls (positive absolute times count as relative). X_STATUS_SUCCESS or
  // X_STATUS_TIMEOUT.
  X_STATUS Wait(uint32_t wait_reason, uint32_t processor_mode, uint32_t alertable,
                uint64_t* opt_timeout);
  bool signalled() const;

 protected:
  virtual ~XObject();
  // Wakes every waiter for good (a thread that ended).
  void Signal();

 private:
  KernelState* kernel_state_;
  Type type_;
  uint32_t handle_ = 0;
  std::atomic<int32_t> ref_count_{1};
  mutable std::mutex signal_mutex_;
  std::condition_variable signal_cv_;
  bool signalled_ = false;
};

// A counted reference to a kernel object; adopts the reference it is constructed with.
template <typename T>
class object_ref {
 public:
  object_ref() = default;
  explicit object_ref(T* value) : value_(value) {}
  object_ref(const object_ref& other) : value_(other.value_) {
    if (value_) value_->Retain();
  }
  object_ref(object_ref&& other) noexcept : value_(other.release()) {}
  template <typename U>
  object_ref(object_ref<U>&& other) noexcept : value_(other.release()) {}
  object_ref& operator=(object_ref other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~object_ref() { reset(); }

  T* get() const { return value_; }
  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }
  explicit operator bool() const { return value_ != nullptr; }

  // Gives up the reference without releasing it.
  T* release() {
    T* value = value_;
    value_ = nullptr;
    return value;
  }
  void reset() {
    if (value_) std::exchange(value_, nullptr)->Release();
  }

 private:
  T* value_ = nullptr;
};

// A new counted reference to an object someone else holds.
template <typename T>
object_ref<T> retain_object(T* value) {
  if (value) value->Retain();
  return object_ref<T>(value);
}

}  // namespace rex::system
