// The kernel's handle table.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "rex/system/xobject.h"

namespace rex::system::util {

class ObjectTable {
 public:
  ObjectTable() = default;
  ~ObjectTable();
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // Takes a reference and gives the object a new handle (multiples of 4 from 0xF8000004).
  uint32_t AddHandle(XObject* object);
  // Drops the table's reference; false for an unknown handle.
  bool RemoveHandle(uint32_t handle);
  object_ref<XObject> LookupObject(uint32_t handle) const;
  template <typename T>
  object_ref<T> LookupObject(uint32_t handle) const {
    auto object = LookupObject(handle);
    if (!object || object->type() != T::kObjectType) return {};
    return object_ref<T>(static_cast<T*>(object.release()));
  }
  // Counted references to every object of the type, in handle order.
  template <typename T = XObject>
  std::vector<object_ref<T>> GetObjectsByType(XObject::Type type) const {
    std::vector<object_ref<T>> result;
    std::lock_guard lock(mutex_);
    for (const auto& [handle, object] : objects_) {
      if (object->type() == type) result.push_back(retain_object(static_cast<T*>(object)));
    }
    return result;
  }
  // Drops every reference (at kernel shutdown).
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, XObject*> objects_;
  uint32_t next_handle_ = 0xF8000004;
};

}  // namespace rex::system::util
