// A runtime whose graphics system is the native one, with a guest interrupt callback that
// records its calls: what the command ring and the vertical blank run against.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native_graphics_system.h"
#include "rex/memory/memory.h"
#include "rex/runtime.h"
#include "rex/system/xthread.h"

namespace tw::native::testing {

inline constexpr std::uint32_t kInterruptCallback = 0x821F0100;

// A small image whose code holds the test's guest functions (at 0x821F0000 up).
inline rex::PPCImageInfo TestImage(const PPCFuncMapping* mappings) {
  rex::PPCImageInfo image{};
  image.code_base = 0x821F0000;
  image.code_size = 0x1000;
  image.image_base = 0x82000000;
  image.image_size = 0x2320000;
  image.func_mappings = mappings;
  return image;
}

// The guest's interrupt callback runs on the vertical-blank thread and on a thread that kicks
// the ring at once, so each part of the record is safe to write and read from any thread.
struct InterruptLog {
  std::atomic<int> calls{0};
  std::atomic<std::uint32_t> last_r3{0};
  std::atomic<std::uint32_t> last_r4{0};

  std::string last_thread() const {
    std::lock_guard lock(mutex);
    return last_thread_name;
  }

  mutable std::mutex mutex;
  std::string last_thread_name;  // under `mutex`
};
InterruptLog& Interrupts();

class NativeRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::uint8_t* Physical(std::uint32_t address) const {
    return memory()->TranslatePhysical(address);
  }
  void StoreBE(std::uint32_t physical, std::uint32_t value) const {
    const std::uint32_t swapped = __builtin_bswap32(value);
    std::memcpy(Physical(physical), &swapped, 4);
  }
  std::uint32_t LoadHost(std::uint32_t physical) const {
    std::uint32_t value;
    std::memcpy(&value, Physical(physical), 4);
    return value;
  }
  rex::memory::Memory* memory() const { return runtime_->memory(); }
  // A register write through the runtime's register-window handler.
  void WriteRegister(std::uint32_t index, std::uint32_t value) const {
    ASSERT_TRUE(memory()->mmio_handler()->CheckStore(0x7FC80000 + index * 4, value));
  }
  std::uint32_t ReadRegister(std::uint32_t index) const {
    std::uint32_t value = 0;
    EXPECT_TRUE(memory()->mmio_handler()->CheckLoad(0x7FC80000 + index * 4, &value));
    return value;
  }

  std::unique_ptr<rex::Runtime> runtime_;
  NativeGraphicsSystem* system_ = nullptr;
};

}  // namespace tw::native::testing
