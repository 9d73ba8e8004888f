/*
 * Starts a runtime around a NativeGraphicsSystem for each test, with an image whose one mapped
 * function records the interrupt callback's arguments and thread name. The record is shared by the
 * whole process and outlives each runtime.
 */
#include "native_runtime_fixture.h"

#include "rex/ppc/function.h"
#include "rex/system/kernel_state.h"

namespace tw::native::testing {
namespace {

PPC_FUNC(RecordInterrupt) {
  InterruptLog& log = Interrupts();
  log.last_r3 = static_cast<std::uint32_t>(ctx.r3);
  log.last_r4 = static_cast<std::uint32_t>(ctx.r4);
  if (rex::system::XThread* thread = rex::system::XThread::GetCurrentThread()) {
    std::lock_guard lock(log.mutex);
    log.last_thread_name = thread->name();
  }
  // Raised last, so a test that sees the new count also finds this call's arguments and thread
  // name stored.
  log.calls.fetch_add(1);
}

const PPCFuncMapping kMappings[] = {{kInterruptCallback, 0, RecordInterrupt}, {0, 0, nullptr}};

}  // namespace

InterruptLog& Interrupts() {
  static InterruptLog log;
  return log;
}

void NativeRuntimeTest::SetUp() {
  runtime_ = std::make_unique<rex::Runtime>("", "", "", "", "");
  rex::RuntimeConfig config;
  auto system = std::make_unique<NativeGraphicsSystem>();
  system_ = system.get();
  config.graphics_system = std::move(system);
  ASSERT_EQ(runtime_->Setup(TestImage(kMappings), std::move(config)), rex::X_STATUS_SUCCESS);
}

void NativeRuntimeTest::TearDown() { runtime_.reset(); }

}  // namespace tw::native::testing
