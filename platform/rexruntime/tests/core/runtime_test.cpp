// The runtime: set-up, the indirect-call table, the entry executable and guest threads.
#include "rex/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "guest_fixture.h"
#include "log_capture.h"
#include "rex/kernel/exports.h"
#include "rex/memory/memory.h"
#include "rex/perf.h"
#include "rex/ppc/ppc.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/achievement_manager.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xthread.h"
#include "rex/thread_info.h"
#include "thread_state.h"

namespace {

using rex::test::kCodeBase;

// What the guest functions saw, for the test to check.
struct Observed {
  // The counters and stack values are atomic because guest threads write them while the test's
  // thread may read them. The two strings are plain, so they may be read only after the wait for
  // the main thread has returned.
  std::atomic<uint32_t> worker_sp{0};
  std::atomic<uint32_t> main_sp{0};
  std::atomic<uint32_t> worker_stack_word{0};
  // Both statuses start as a value that differs from success, so a kernel call that was never
  // reached cannot pass the test's checks.
  std::atomic<uint32_t> wait_status{0xFFFFFFFF};
  std::atomic<uint32_t> close_status{0xFFFFFFFF};
  std::atomic<int> main_runs{0};
  std::string worker_name;
  // The name the thread list gives the worker's host thread.
  std::string worker_listed_name;
};
// Guest functions receive only a context and the memory base, so their results leave through this
// global. It outlives a single test, so a test that counts runs has to reset its counter first.
Observed observed;

// Guest addresses of the functions below, 0x10 apart, so that addresses such as kCodeBase + 4 and
// + 8 lie between two functions and have none of their own.
constexpr uint32_t kMainAddress = kCodeBase;
constexpr uint32_t kWorkerAddress = kCodeBase + 0x10;
constexpr uint32_t kLeafAddress = kCodeBase + 0x20;
constexpr uint32_t kSleeperAddress = kCodeBase + 0x30;

// A worker: a frame on its own stack, a word stored and read back there, r3 + 1 returned.
PPC_FUNC(GuestWorker) {
  uint32_t sp = static_cast<uint32_t>(ctx.r1);
  observed.worker_sp = sp;
  // The guest stack grows downward. The word goes to sp - 0x40 + 8 = sp - 0x38, inside the
  // worker's own frame.
  ctx.r1 = sp - 0x40;
  rex::ppc::StoreBE32(base, static_cast<uint32_t>(ctx.r1) + 8, 0x600DF00D);
  observed.worker_stack_word = rex::ppc::LoadBE32(base, static_cast<uint32_t>(ctx.r1) + 8);
  // Read on the worker itself, since both names are looked up for the calling thread.
  observed.worker_name = rex::system::XThread::GetCurrentThread()->name();
  observed.worker_listed_name = rex::thread::ThreadName(rex::thread::CurrentThreadId());
  // The stack pointer has to be back at its entry value on return, as the guest calling convention
  // demands.
  ctx.r1 = sp;
  ctx.r3 = ctx.r3 + 1;
}

// The main thread: starts a worker through the kernel, waits for it and closes its handle.
PPC_FUNC(GuestMain) {
  observed.main_runs++;
  observed.main_sp = static_cast<uint32_t>(ctx.r1);
  uint32_t sp = static_cast<uint32_t>(ctx.r1);
  ctx.r1 = sp - 0x80;
  // The slot is sp - 0x80 + 0x10 = sp - 0x70. It must be guest memory and not a host local,
  // because the kernel export writes the new handle through a guest address.
  uint32_t handle_slot = static_cast<uint32_t>(ctx.r1) + 0x10;
  ctx.r3 = handle_slot;
  ctx.r4 = 0x4000;
  ctx.r5 = 0;
  ctx.r6 = 0;
  ctx.r7 = kWorkerAddress;
  ctx.r8 = 41;
  // No creation flags: the worker has to start by itself, since nothing here resumes it before the
  // wait.
  ctx.r9 = 0;
  __imp__ExCreateThread(ctx, base);
  // Guest memory is big-endian, so the handle is read through the swapping load. It is kept in a
  // local because the calls below reuse r3 for their status.
  uint32_t handle = rex::ppc::LoadBE32(base, handle_slot);
  ctx.r3 = handle;
  ctx.r4 = 0;
  ctx.r5 = 0;
  // A null timeout waits without limit, so the calls below run only after the worker has ended.
  ctx.r6 = 0;
  __imp__NtWaitForSingleObjectEx(ctx, base);
  observed.wait_status = static_cast<uint32_t>(ctx.r3);
  ctx.r3 = handle;
  __imp__NtClose(ctx, base);
  observed.close_status = static_cast<uint32_t>(ctx.r3);
  ctx.r1 = sp;
  // Becomes the thread's exit code, which the test compares with 7.
  ctx.r3 = 7;
}

// Touches neither the stack nor guest memory, so it can also be called with a zeroed context. Both
// arguments count in the result: 20 and 2 give 42, 3 and 4 give 10, 5 and 0 give 10.
PPC_FUNC(GuestLeaf) { ctx.r3 = ctx.r3 * 2 + ctx.r4; }

// Sleeps 1 ms at a time for ever, as a game's idle thread does.
PPC_FUNC(GuestSleeper) {
  // The interval lies just below the stack pointer, and no frame is made for it.
  uint32_t interval = static_cast<uint32_t>(ctx.r1) - 0x10;
  // Negative intervals are relative, in units of 100 ns: 10,000 of them are 1 ms. The kernel reads
  // the value from guest memory, hence the big-endian store.
  rex::ppc::StoreBE64(base, interval, static_cast<uint64_t>(-10'000));
  // The loop has no way out of its own: the thread can end only inside the kernel call.
  for (;;) {
    // Set anew in each round, because r5 is a volatile register that a call need not preserve.
    ctx.r5 = interval;
    __imp__KeDelayExecutionThread(ctx, base);
  }
}

// The entry with the null function ends the table, so new functions go in front of it.
const std::vector<PPCFuncMapping> kMappings = {{kMainAddress, 0, GuestMain},
                                               {kWorkerAddress, 0, GuestWorker},
                                               {kLeafAddress, 0, GuestLeaf},
                                               {kSleeperAddress, 0, GuestSleeper},
                                               {0, 0, nullptr}};

// Stands in for the graphics system: it draws nothing, records what the runtime hands it and
// answers the set-up with a status the test picks.
class FakeGraphics : public rex::system::IGraphicsSystem {
 public:
  uint32_t SetupPresentation(rex::ui::WindowedAppContext*) override { return 0; }
  uint32_t SetupGuestGpu(rex::runtime::FunctionDispatcher* dispatcher,
                         rex::system::KernelState* kernel_state) override {
    setup_dispatcher = dispatcher;
    setup_kernel = kernel_state;
    // Read during the runtime's Setup, so a test that wants a failure has to set it before handing
    // the object over.
    return status;
  }
  bool HasPresenter() const override { return false; }
  void Shutdown() override { ++shutdowns; }
  void Swap(uint32_t frontbuffer, uint32_t width, uint32_t height) override {
    swaps.push_back({frontbuffer, width, height});
  }

  uint32_t status = 0;
  rex::runtime::FunctionDispatcher* setup_dispatcher = nullptr;
  rex::system::KernelState* setup_kernel = nullptr;
  // One entry for each swap, in call order: front buffer, width, height.
  std::vector<std::array<uint32_t, 3>> swaps;
  int shutdowns = 0;
};

// Gives each test its own runtime over its own temporary directory. Setup is left to the test
// through SetupWith, so that it can pass its own configuration and check the status.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's directories.
    root_ = std::filesystem::temp_directory_path() /
            ("rex_runtime_" + std::to_string(::getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(root_);
    runtime_ = std::make_unique<rex::Runtime>(root_, root_ / "user", "", root_ / "cache", "");
  }
  void TearDown() override {
    // The runtime goes before the directory it was given. A test may already have reset it, in
    // which case this does nothing.
    runtime_.reset();
    std::filesystem::remove_all(root_);
  }

  // The status is returned and not asserted, since one test expects the set-up to fail.
  rex::X_STATUS SetupWith(rex::RuntimeConfig config = {}) {
    image_ = rex::test::MakeImage(kMappings);
    return runtime_->Setup(image_, std::move(config));
  }

  std::filesystem::path root_;
  rex::PPCImageInfo image_{};
  // Declared last, so that it is destroyed before image_ even without the explicit reset.
  std::unique_ptr<rex::Runtime> runtime_;
};

TEST_F(RuntimeTest, SetupFillsTheIndirectCallTableFromTheMappingTable) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::memory::Memory* memory = runtime_->memory();
  uint32_t table = runtime_->function_dispatcher()->indirect_table_address();
  EXPECT_EQ(table, 0x84320000u);
  // Guest code addresses are 4 bytes apart and host pointers take 8, hence the factor 2:
  // kLeafAddress is kCodeBase + 0x20, so its slot lies at table + 0x40.
  auto entry = [&](uint32_t guest) {
    PPCFunc* fn;
    // The slot holds a host pointer in host byte order, so its bytes are copied without a swap.
    std::memcpy(&fn, memory->TranslateVirtual(table + (guest - kCodeBase) * 2), sizeof(fn));
    return fn;
  };
  EXPECT_EQ(entry(kMainAddress), &GuestMain);
  EXPECT_EQ(entry(kLeafAddress), &GuestLeaf);
  // An address with no function has an empty slot, which is how a call can tell that the target is
  // unknown.
  EXPECT_EQ(entry(kCodeBase + 4), nullptr);
  // The table covers 64 KiB of addresses past the code size; 0xFFFC is the last 4-byte step in
  // them.
  EXPECT_EQ(entry(kCodeBase + rex::test::kCodeSize + 0xFFFC), nullptr);  // last slot exists

  // The generated code's indirect call finds the table entry.
  PPCContext ctx{};
  ctx.r3 = 20;
  ctx.r4 = 2;
  rex::ppc::CallIndirect(ctx, memory->virtual_membase(), kLeafAddress, kCodeBase,
                         rex::test::kCodeSize, table);
  // 20 * 2 + 2, so both registers reached the leaf and its result came back in the same context.
  EXPECT_EQ(ctx.r3, 42u);
  EXPECT_EQ(runtime_->function_dispatcher()->GetFunction(kWorkerAddress), &GuestWorker);
  // Only a function's exact start address is found, not one that follows it.
  EXPECT_EQ(runtime_->function_dispatcher()->GetFunction(kWorkerAddress + 4), nullptr);
  EXPECT_EQ(rex::runtime::ResolveIndirectFunction(kLeafAddress), &GuestLeaf);
}

TEST_F(RuntimeTest, UnknownIndirectTargetStopsWithAMessage) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  // The statement runs in a child process, so its exit does not end the test run. The pattern is a
  // regular expression matched against the child's error output, hence the escaped parentheses.
  // The link register is set beforehand because the message reports it.
  EXPECT_EXIT(
      {
        PPCContext ctx{};
        ctx.lr = 0x821F0104;
        rex::ppc::CallIndirect(ctx, runtime_->memory()->virtual_membase(), 0x82AB0000, kCodeBase,
                               rex::test::kCodeSize, 0x84320000);
      },
      ::testing::ExitedWithCode(1), "Unresolved indirect call to 0x82AB0000 \\(lr 0x821F0104\\)");
}

TEST_F(RuntimeTest, SetupRunsTheConfigsServicesInOrder) {
  auto graphics = std::make_unique<FakeGraphics>();
  // Ownership moves into the configuration below, so a plain pointer is kept for the checks. It is
  // good only while the runtime lives and is not used after the reset.
  FakeGraphics* fake = graphics.get();
  rex::RuntimeConfig config;
  config.graphics_system = std::move(graphics);
  rex::system::KernelState* initialised = nullptr;
  config.kernel_init = [&](rex::Runtime* rt, rex::system::KernelState* ks) { initialised = ks; };
  rex::runtime::FunctionDispatcher* audio_dispatcher = nullptr;
  // The factory may return no audio system: Setup still succeeds.
  config.audio_system_factory = [&](rex::runtime::FunctionDispatcher* d) {
    audio_dispatcher = d;
    return std::unique_ptr<rex::system::IAudioSystem>();
  };
  ASSERT_EQ(SetupWith(std::move(config)), rex::X_STATUS_SUCCESS);
  EXPECT_EQ(initialised, runtime_->kernel_state());
  EXPECT_EQ(rex::system::kernel_state(), runtime_->kernel_state());
  EXPECT_EQ(fake->setup_kernel, runtime_->kernel_state());
  EXPECT_EQ(fake->setup_dispatcher, runtime_->function_dispatcher());
  EXPECT_EQ(audio_dispatcher, runtime_->function_dispatcher());
  EXPECT_EQ(runtime_->kernel_state()->graphics_system(), fake);

  PPCContext ctx{};
  ctx.r3 = 0xA0100000;
  ctx.r4 = 1280;
  ctx.r5 = 720;
  // The frame number belongs to the process and other tests move it too, so only its step of one
  // is checked.
  uint64_t frame = rex::GetFrameNumber();
  __imp__VdSwap(ctx, runtime_->memory()->virtual_membase());
  ASSERT_EQ(fake->swaps.size(), 1u);
  EXPECT_EQ(fake->swaps[0], (std::array<uint32_t, 3>{0xA0100000, 1280, 720}));
  EXPECT_EQ(rex::GetFrameNumber(), frame + 1);
  runtime_.reset();
  // The global pointer must not outlast the kernel state it pointed to.
  EXPECT_EQ(rex::system::kernel_state(), nullptr);
}

// The graphics system's status comes back from Setup unchanged. TearDown then also destroys a
// runtime whose set-up stopped halfway.
TEST_F(RuntimeTest, GraphicsSetupFailureFailsSetup) {
  auto graphics = std::make_unique<FakeGraphics>();
  graphics->status = 0xC0000001;
  rex::RuntimeConfig config;
  config.graphics_system = std::move(graphics);
  EXPECT_EQ(SetupWith(std::move(config)), 0xC0000001u);
}

TEST_F(RuntimeTest, LoadXexImageChecksTheFileAndReadsItsHeaders) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  EXPECT_EQ(runtime_->LoadXexImage("game:\\default.xex"), rex::X_STATUS_NO_SUCH_FILE);
  // A complete file with an entry point, so only the wrong magic can be the reason for the
  // refusal.
  rex::test::WriteFile(root_ / "default.xex",
                       rex::test::MakeXex({{0x00010100, kMainAddress}}, 0, "XEX1"));
  EXPECT_EQ(runtime_->LoadXexImage("game:\\default.xex"), rex::X_STATUS_INVALID_IMAGE_FORMAT);
  // The right magic but only a stack size header: without an entry point the image is refused.
  rex::test::WriteFile(root_ / "default.xex", rex::test::MakeXex({{0x00020200, 0x40000}}));
  EXPECT_EQ(runtime_->LoadXexImage("game:\\default.xex"), rex::X_STATUS_INVALID_IMAGE_FORMAT);
  // Both headers are present, but the last 6 bytes are cut off, so what the file announces reaches
  // past its end.
  std::string truncated = rex::test::MakeXex({{0x00010100, kMainAddress}, {0x00020200, 1}});
  truncated.resize(truncated.size() - 6);
  rex::test::WriteFile(root_ / "default.xex", truncated);
  EXPECT_EQ(runtime_->LoadXexImage("game:\\default.xex"), rex::X_STATUS_INVALID_IMAGE_FORMAT);

  // The stack size comes before the entry point here, so the headers have to be found by key and
  // not by position. The load also shows that the refused files left the runtime usable.
  rex::test::WriteFile(
      root_ / "sub" / "x.xex",
      rex::test::MakeXex({{0x00020200, 0x40000}, {0x00010100, kMainAddress}}, 0x54570001));
  ASSERT_EQ(runtime_->LoadXexImage("game:\\sub\\x.xex"), rex::X_STATUS_SUCCESS);
  EXPECT_EQ(runtime_->entry_point(), kMainAddress);
  EXPECT_EQ(runtime_->default_stack_size(), 0x40000u);
  EXPECT_EQ(runtime_->kernel_state()->title_id(), 0x54570001u);
}

TEST(GuestPath, PrefixesAndSeparators) {
  std::filesystem::path root = "/data";
  EXPECT_EQ(rex::ResolveGuestPath(root, "game:\\sub\\x.xex"), root / "sub/x.xex");
  EXPECT_EQ(rex::ResolveGuestPath(root, "d:\\default.xex"), root / "default.xex");
  // Prefixes match by exact case. A path without a known prefix comes back untouched, backslashes
  // included.
  EXPECT_EQ(rex::ResolveGuestPath(root, "GAME:\\default.xex"), "GAME:\\default.xex");
}

// The main thread runs the entry on its own stack, starts a worker through the kernel exports,
// waits for it and is itself waited on.
TEST_F(RuntimeTest, MainThreadAndWorkerRunOnTheirOwnStacks) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::test::WriteFile(root_ / "default.xex",
                       rex::test::MakeXex({{0x00010100, kMainAddress}}, 0x54570001));
  ASSERT_EQ(runtime_->LoadXexImage("game:\\default.xex"), rex::X_STATUS_SUCCESS);
  // The global keeps its count between runs, for instance when the test is repeated, and the check
  // before Resume needs zero.
  observed.main_runs = 0;
  // Has to be set before the worker is created. The main thread keeps its fixed name, so the
  // pending one is left for the worker.
  rex::system::XThread::SetPendingGuestThreadName("Worker Thread");

  auto main_thread = runtime_->PrepareModuleLaunch();
  ASSERT_TRUE(main_thread);
  EXPECT_EQ(main_thread->name(), "Main XThread");
  EXPECT_TRUE(main_thread->is_main_thread());
  // A timeout of zero polls: the wait returns at once and does not block on the suspended thread.
  uint64_t poll = 0;
  EXPECT_EQ(main_thread->Wait(0, 0, 0, &poll), rex::X_STATUS_TIMEOUT);  // created suspended
  EXPECT_EQ(observed.main_runs, 0);
  main_thread->Resume(nullptr);
  // Waits until the thread ends, which in turn comes after the worker's end, so all of observed
  // can be read from here on.
  EXPECT_EQ(main_thread->Wait(0, 0, 0, nullptr), rex::X_STATUS_SUCCESS);

  EXPECT_EQ(observed.main_runs, 1);
  EXPECT_EQ(main_thread->exit_code(), 7u);
  EXPECT_EQ(observed.wait_status, rex::X_STATUS_SUCCESS);
  EXPECT_EQ(observed.close_status, rex::X_STATUS_SUCCESS);
  EXPECT_EQ(observed.worker_stack_word, 0x600DF00Du);
  EXPECT_EQ(observed.worker_name, "Worker Thread");
  EXPECT_EQ(observed.worker_listed_name, "Worker Thread");
  uint32_t main_sp = observed.main_sp;
  uint32_t worker_sp = observed.worker_sp;
  // The stack runs down from stack_base to stack_limit, and the entry's stack pointer has to lie
  // strictly between them.
  EXPECT_TRUE(main_sp > main_thread->stack_limit() && main_sp < main_thread->stack_base());
  EXPECT_FALSE(worker_sp > main_thread->stack_limit() && worker_sp < main_thread->stack_base());
  EXPECT_EQ(runtime_->memory()->LookupHeap(worker_sp), runtime_->memory()->virtual_heap());
  // The last reference held here is dropped while the runtime still exists.
  main_thread.reset();
}

TEST_F(RuntimeTest, ThreadsAreListedByTypeAndWaitsTimeOut) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::system::KernelState* kernel = runtime_->kernel_state();
  rex::system::object_ref<rex::system::XThread> thread(new rex::system::XThread(
      kernel, 0, 0, kLeafAddress, 5, rex::system::X_CREATE_SUSPENDED, false));
  ASSERT_EQ(thread->Create(), rex::X_STATUS_SUCCESS);
  auto threads = kernel->object_table()->GetObjectsByType(rex::system::XObject::Type::kThread);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].get(), thread.get());
  // No size was given to the constructor and no executable was loaded, yet the stack comes out at
  // 64 KiB.
  EXPECT_EQ(thread->stack_base() - thread->stack_limit(), 0x10000u);

  // 100,000 units of 100 ns are 10 ms, negative for a relative time. The thread is still
  // suspended, so the wait has to run out.
  uint64_t ten_ms = static_cast<uint64_t>(-100'000);
  EXPECT_EQ(thread->Wait(0, 0, 0, &ten_ms), rex::X_STATUS_TIMEOUT);
  // Starts at 9 so that the 1 below, the suspend count before the call, must have been written by
  // Resume.
  uint32_t previous = 9;
  thread->Resume(&previous);
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(thread->Wait(0, 0, 0, nullptr), rex::X_STATUS_SUCCESS);
  EXPECT_EQ(thread->exit_code(), 10u);  // 5 * 2 + r4 (0)
}

TEST_F(RuntimeTest, TerminateTitleEndsThreadsAtTheirNextKernelWait) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::system::KernelState* kernel = runtime_->kernel_state();
  rex::system::object_ref<rex::system::XThread> thread(
      new rex::system::XThread(kernel, 0, 0, kSleeperAddress, 0, 0, false));
  ASSERT_EQ(thread->Create(), rex::X_STATUS_SUCCESS);
  // 50 ms, many of the sleeper's 1 ms rounds: running out shows that the thread does not end by
  // itself.
  uint64_t fifty_ms = static_cast<uint64_t>(-500'000);
  EXPECT_EQ(thread->Wait(0, 0, 0, &fifty_ms), rex::X_STATUS_TIMEOUT);
  EXPECT_EQ(kernel->running_thread_count(), 1u);
  kernel->TerminateTitle();
  // One second at most, not an endless wait, so that a thread that fails to stop fails the test
  // and does not hang it.
  uint64_t one_s = static_cast<uint64_t>(-10'000'000);
  EXPECT_EQ(thread->Wait(0, 0, 0, &one_s), rex::X_STATUS_SUCCESS);
}

TEST_F(RuntimeTest, TeardownEndsSleepingGuestThreadsBeforeReleasingMemory) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::system::KernelState* kernel = runtime_->kernel_state();
  for (int i = 0; i < 3; ++i) {
    // This reference ends with each round of the loop, while the thread runs on. The teardown has
    // to find the threads through the kernel state.
    rex::system::object_ref<rex::system::XThread> thread(
        new rex::system::XThread(kernel, 0, 0, kSleeperAddress, 0, 0, false));
    ASSERT_EQ(thread->Create(), rex::X_STATUS_SUCCESS);
  }
  while (kernel->running_guest_thread_count() < 3) std::this_thread::yield();
  // Cleared only once all three threads run, so the search below sees just what the teardown
  // logged.
  rex::test::LogCapture::Get().Clear();
  runtime_.reset();
  EXPECT_FALSE(rex::test::LogCapture::Get().Contains("still running"));
  EXPECT_EQ(rex::system::kernel_state(), nullptr);
}

TEST_F(RuntimeTest, InterruptCallbackRunsOnTheHostThreadsContext) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::system::KernelState* kernel = runtime_->kernel_state();
  std::atomic<uint64_t> result{0};
  std::atomic<uint64_t> r3_after{0};
  // Runs a host function on a thread that also has a guest context. The captured locals stay valid
  // because the test waits for the thread before it leaves.
  rex::system::object_ref<rex::system::XHostThread> host(
      new rex::system::XHostThread(kernel, 0x20000, 0, [&] {
        auto* self = rex::system::XThread::GetCurrentThread();
        self->SetActiveCpu(2);
        // A marker in the register that carries both the interrupt's first argument and its
        // result, so a context that is not restored would show.
        self->thread_state()->context()->r3 = 99;
        uint64_t args[] = {3, 4};
        result = kernel->function_dispatcher()->ExecuteInterrupt(self->thread_state(), kLeafAddress,
                                                                 args, 2);
        r3_after = self->thread_state()->context()->r3;
        return 0;
      }));
  host->set_name("Native VSync");
  ASSERT_EQ(host->Create(), rex::X_STATUS_SUCCESS);
  EXPECT_EQ(host->Wait(0, 0, 0, nullptr), rex::X_STATUS_SUCCESS);
  // 3 * 2 + 4, handed back as the return value and not through the context.
  EXPECT_EQ(result, 10u);
  EXPECT_EQ(r3_after, 99u);  // the interrupted context is restored
  EXPECT_EQ(host->name(), "Native VSync");
  EXPECT_EQ(host->active_cpu(), 2);
}

TEST_F(RuntimeTest, ExecutingAnAddressWithoutAFunctionIsLoggedWithinABudget) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  rex::test::LogCapture::Get().Clear();
  const uint64_t args[] = {1, 2};
  for (int i = 0; i < 40; ++i) {
    // With no function at the address, the call returns 0 and needs no thread state, so null will
    // do.
    EXPECT_EQ(runtime_->function_dispatcher()->Execute(nullptr, kCodeBase + 4, args, 2), 0u);
  }
  const auto lines = rex::test::LogCapture::Get().Find("no guest function at");
  // The process's budget, which the tests' reset refills before each test.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  // The address is logged as eight upper-case hexadecimal digits.
  EXPECT_NE(lines[0].text.find(fmt::format("{:08X}", kCodeBase + 4)), std::string::npos);
}

TEST_F(RuntimeTest, PrepareModuleLaunchWithoutAnEntryGivesNothing) {
  ASSERT_EQ(SetupWith(), rex::X_STATUS_SUCCESS);
  EXPECT_FALSE(runtime_->PrepareModuleLaunch());
  // The entry lies between two mapped functions. Loading accepts it, since only the launch looks
  // for a function there.
  rex::test::WriteFile(root_ / "default.xex", rex::test::MakeXex({{0x00010100, kCodeBase + 8}}));
  ASSERT_EQ(runtime_->LoadXexImage("game:\\default.xex"), rex::X_STATUS_SUCCESS);
  EXPECT_FALSE(runtime_->PrepareModuleLaunch());
}

TEST(AchievementManagerTest, UnregisterWaitsForADeliveryInFlight) {
  rex::system::AchievementManager manager;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The callback reports that it has started and then blocks, which holds the delivery open for as
  // long as the test needs. A promise can be set only once, so there may be just one delivery.
  const uint64_t id = manager.RegisterNotificationCallback([&](const auto&) {
    entered.set_value();
    released.wait();
  });
  std::thread notifier([&] { manager.Notify({0x5457080F, 1, "First lap", ""}); });
  // Without this wait the owner could unregister before the delivery begins and would have nothing
  // to wait for.
  entered.get_future().wait();

  // Zero until the owner's thread has stored its id, which the wait below uses to see whether that
  // thread sleeps.
  std::atomic<pid_t> owner_tid{0};
  std::atomic<bool> unregistered{false};
  std::thread owner([&] {
    owner_tid = gettid();
    manager.UnregisterCallback(id);
    unregistered = true;
  });
  // The owner's call either returns, which it may not while the callback runs, or goes to sleep
  // in it, waiting for the delivery; whichever comes first.
  EXPECT_TRUE(rex::test::WaitUntilAsleepOr(owner_tid, [&] { return unregistered.load(); }))
      << "the owner's call neither returned nor waited within 30 s";
  // An expectation and not an assertion: leaving the test here would destroy threads that have not
  // been joined, which ends the process.
  EXPECT_FALSE(unregistered) << "the owner may not be destroyed while its callback runs";
  // Must come before the joins: the notifier is blocked in the callback, and the owner is waiting
  // for the notifier.
  release.set_value();
  owner.join();
  notifier.join();
  EXPECT_TRUE(unregistered);
}

TEST(AchievementManagerTest, CallbacksUnregisteredDuringADeliveryAreNotCalled) {
  rex::system::AchievementManager manager;
  int first_calls = 0;
  int second_calls = 0;
  // Both ids are declared ahead of the callbacks: the first callback captures them by reference,
  // and they are assigned only when the registrations return.
  uint64_t first = 0;
  uint64_t second = 0;
  first = manager.RegisterNotificationCallback([&](const auto&) {
    ++first_calls;
    // Called from inside its own delivery, this may not wait for that delivery to finish, as it
    // does for another thread, or it would never return.
    manager.UnregisterCallback(first);  // itself, on the delivering thread
    // The second callback is still waiting for its turn in this delivery, and unregistering has to
    // take that turn away too.
    manager.UnregisterCallback(second);
  });
  second = manager.RegisterNotificationCallback([&](const auto&) { ++second_calls; });
  manager.Notify({0x5457080F, 1, "First lap", ""});
  // By now neither callback is registered, so this delivery leaves the counts at 1 and 0.
  manager.Notify({0x5457080F, 2, "Second lap", ""});
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 0);
}

}  // namespace
