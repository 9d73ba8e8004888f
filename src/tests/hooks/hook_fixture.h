// What the generated code leaves a hook: a kernel state whose guest memory has the image range
// allocated, register slots the test fills, and a steady clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "log_capture.h"
#include "rex/cvar.h"
#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"
#include "rex/system/kernel_state.h"
#include "tarnwell_hooks/hook_support.h"

namespace hooks_test {

// Committed guest memory the tests place their objects in, and an address no heap maps (the
// GPU register window).
inline constexpr uint32_t kImageBase = 0x82000000;
inline constexpr uint32_t kImageSize = 0x2320000;
inline constexpr uint32_t kObjects = 0x83000000;
inline constexpr uint32_t kUnmapped = 0x7F000100;

inline int64_t scripted_now_ns = 1'000'000'000;
inline int64_t ScriptedClock() { return scripted_now_ns; }

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory_.Initialize());
    ASSERT_TRUE(memory_.image_heap()->AllocFixed(kImageBase, kImageSize));
    kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, nullptr);
    tarnwell::hooks::SetClockForTesting(&ScriptedClock);
    rex::GetLoggerRaw(CoreLogCategory())->set_level(spdlog::level::info);
    rex::test::LogCapture::Get().Clear();
  }
  void TearDown() override {
    tarnwell::hooks::SetClockForTesting(nullptr);
    // Guest threads a test created end by themselves (there is no guest code for them to run);
    // they use the kernel state until then, however late a loaded machine lets them run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kernel_ && kernel_->running_thread_count() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kernel_.reset();
  }

  // Sets a setting as the settings dialog would; the test fails when it is rejected.
  static void Set(const std::string& name, const std::string& value) {
    ASSERT_TRUE(rex::cvar::SetFlagByName(name, value)) << name << " = " << value;
  }
  static void AdvanceMs(double ms) { scripted_now_ns += static_cast<int64_t>(ms * 1e6 + 0.5); }

  uint8_t* base() { return memory_.virtual_membase(); }
  uint32_t Load32(uint32_t address) { return rex::ppc::LoadBE32(base(), address); }
  uint64_t Load64(uint32_t address) { return rex::ppc::LoadBE64(base(), address); }
  double LoadFloat(uint32_t address) { return rex::ppc::LoadFloat(base(), address); }
  void Store32(uint32_t address, uint32_t value) { rex::ppc::StoreBE32(base(), address, value); }
  void Store64(uint32_t address, uint64_t value) { rex::ppc::StoreBE64(base(), address, value); }
  void StoreFloat(uint32_t address, double value) { rex::ppc::StoreFloat(base(), address, value); }

  // Log lines since SetUp whose text contains the fragment.
  static size_t Logged(const std::string& fragment) {
    return rex::test::LogCapture::Get().Find(fragment).size();
  }
  void DropKernelState() { kernel_.reset(); }

  rex::memory::Memory memory_;
  std::unique_ptr<rex::system::KernelState> kernel_;
};

}  // namespace hooks_test
