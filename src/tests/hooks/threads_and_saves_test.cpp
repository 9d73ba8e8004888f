// Guest thread names, the save-error remap and the guest stack scale, run the way the generated
// code reaches them: the hook with the parameter block's register, the overrides through the
// game's function names with the stand-in's bodies under them.
#include <cstring>
#include <string>

#include "hook_fixture.h"
#include "rex/kernel/xam.h"
#include "rex/system/xthread.h"
#include "tarnwell_pch.h"

extern int32_t FLAGS_tw_guest_stack_scale;

namespace {

using hooks_test::HookTest;
namespace xam = rex::kernel::xam;

constexpr uint32_t kParams = hooks_test::kObjects;
constexpr uint32_t kName = hooks_test::kObjects + 0x100;
constexpr uint32_t kContent = hooks_test::kObjects + 0x200;
constexpr uint32_t kDisposition = hooks_test::kObjects + 0x400;
constexpr uint32_t kStackTop = hooks_test::kObjects + 0x8000;
constexpr uint32_t kThreadStart = 0x82531200;
constexpr uint32_t kCaller = 0x82530454;

class ThreadsAndSavesTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    Set("tw_save_error_remap", "true");
    Set("tw_guest_stack_scale", "4");
  }

  // The name the next guest thread gets.
  std::string NextThreadName() {
    auto thread = rex::system::object_ref<rex::system::XThread>(
        new rex::system::XThread(kernel_.get(), 0x10000, 0, kThreadStart, 0, 0, false));
    EXPECT_EQ(thread->Create(), rex::X_STATUS_SUCCESS);
    return thread->name();
  }

  void NameHook(uint32_t name_address, const std::string& text) {
    std::memcpy(memory_.TranslateVirtual(kName), text.c_str(), text.size() + 1);
    Store32(kParams + 8, name_address);
    uint64_t r4 = kParams;
    TWGuestThreadNameHook(&r4);
  }

  // The save-container creation as the game calls it; the result it hands the game.
  uint32_t CreateSave(const std::string& file, uint32_t flags) {
    std::memset(memory_.TranslateVirtual(kContent), 0, 0x140);
    Store32(kContent + 4, 1);
    std::memcpy(memory_.TranslateVirtual(kContent + xam::kContentFileNameOffset), file.data(),
                file.size());
    PPCContext ctx{};
    ctx.r1 = kStackTop;
    ctx.r5 = kContent;
    ctx.r6 = flags;
    ctx.r7 = kDisposition;
    TW_GUEST_FUNC(825C2560, 824E8568)(ctx, base());
    return static_cast<uint32_t>(ctx.r3);
  }

  // The thread creation as the thread-start routine calls it; the stack the thread got (0 when
  // none was created).
  uint32_t CreateThread(uint32_t stack_size) {
    PPCContext ctx{};
    ctx.r1 = kStackTop;
    ctx.r4 = stack_size;
    ctx.r5 = kThreadStart;
    ctx.r6 = 0x1234;
    ctx.lr = kCaller;
    TW_GUEST_FUNC(825C9A20, 824EBFD0)(ctx, base());
    const auto handle = static_cast<uint32_t>(ctx.r3);
    if (handle == 0) return 0;
    auto thread = kernel_->object_table()->LookupObject<rex::system::XThread>(handle);
    EXPECT_TRUE(thread);
    return thread ? thread->stack_base() - thread->stack_limit() : 0;
  }
};

TEST_F(ThreadsAndSavesTest, ThreadNamesComeFromTheParameterBlock) {
  NameHook(kName, "StandinWorker");
  EXPECT_EQ(NextThreadName(), "StandinWorker");
  NameHook(kName, std::string(40, 'N'));
  EXPECT_EQ(NextThreadName(), std::string(31, 'N'));
  NameHook(kName, "Render\tThread");  // the name ends at the first unprintable byte
  EXPECT_EQ(NextThreadName(), "Render");

  const struct {
    const char* what;
    uint32_t name;
    const char* text;
  } unnamed[] = {
      {"unprintable first byte", kName,
       "\x1F"
       "Worker"},
      {"empty name", kName, ""},
      {"above the allowed range", 0x84400000, "Worker"},
      {"below the allowed range", 0x81FFFFF0, "Worker"},
  };
  for (const auto& c : unnamed) {
    NameHook(c.name, c.text);
    EXPECT_EQ(NextThreadName().rfind("XThread", 0), 0u) << c.what;
  }
  uint64_t no_block = 0;
  TWGuestThreadNameHook(&no_block);
  EXPECT_EQ(NextThreadName().rfind("XThread", 0), 0u);
}

TEST_F(ThreadsAndSavesTest, AnOverwriteRefusedWithAccessDeniedBecomesDeviceNotConnected) {
  const std::string file = "REMAP" + std::to_string(reinterpret_cast<uintptr_t>(this));
  EXPECT_EQ(CreateSave(file, 0x11), xam::kErrorSuccess);
  EXPECT_EQ(CreateSave(file, 0x12), xam::kErrorDeviceNotConnected);
  EXPECT_EQ(
      Logged("Save: XamContentCreate(flags 0x12) failed with ACCESS_DENIED; reporting "
             "ERROR_DEVICE_NOT_CONNECTED (1167) to the game so its save screen can end (#21)"),
      1u);
  const auto lines = rex::test::LogCapture::Get().Find("Save: XamContentCreate");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].function, TW_PICK("sub_825C2560", "sub_824E8568"));
  EXPECT_EQ(CreateSave(file, 0x15), xam::kErrorDeviceNotConnected);
  // Other results and dispositions pass as the game's function left them.
  EXPECT_EQ(CreateSave(file, 0x11), xam::kErrorAlreadyExists);
  EXPECT_EQ(CreateSave(file, 0x13), xam::kErrorSuccess);
  EXPECT_EQ(CreateSave(file + "new", 0x12), xam::kErrorSuccess);
  Set("tw_save_error_remap", "false");
  EXPECT_EQ(CreateSave(file, 0x12), xam::kErrorAccessDenied);
  EXPECT_EQ(Logged("failed with ACCESS_DENIED"), 2u);
}

TEST_F(ThreadsAndSavesTest, ThreadStacksAreScaledUpToFourMegabytes) {
  const struct {
    int32_t scale;
    uint32_t requested;
    uint32_t stack;
  } cases[] = {
      {4, 0x10000, 0x40000},    // 64 KB -> 256 KB
      {4, 0x200000, 0x400000},  // 2 MB -> 4 MB
      {4, 0x400000, 0x400000},  // 4 MB or more: unchanged
      {4, 0x500000, 0x500000},  //
      {4, 0, 0x10000},          // the runtime's default
      {1, 0x10000, 0x10000},    // the console's sizes
      {0, 0x10000, 0x10000},    //
      {-3, 0x10000, 0x10000},   //
      {20, 0x10000, 0x100000},  // acts as 16
  };
  for (const auto& c : cases) {
    FLAGS_tw_guest_stack_scale = c.scale;
    EXPECT_EQ(CreateThread(c.requested), c.stack) << c.scale << " " << c.requested;
  }
  EXPECT_EQ(Logged("Guest thread stack: start 82531200 (caller 82530454) 64 KB -> 256 KB "
                   "(tw_guest_stack_scale 4, #39)"),
            1u);
  EXPECT_EQ(Logged("Guest thread stack: start 82531200 (caller 82530454) 2048 KB -> 4096 KB"), 1u);
  EXPECT_EQ(Logged("Guest thread stack: "), 3u);  // and the one with scale 20
  const auto lines = rex::test::LogCapture::Get().Find("Guest thread stack: ");
  EXPECT_EQ(lines[0].function, TW_PICK("sub_825C9A20", "sub_824EBFD0"));
}

TEST_F(ThreadsAndSavesTest, AStackThatCannotBeHadIsRetriedOnceWithTheGamesSize) {
  // Leave the guest's heap of stacks room for 128 KB only.
  rex::memory::BaseHeap* heap = memory_.virtual_heap();
  uint32_t filler = 0;
  ASSERT_TRUE(heap->Alloc(heap->heap_size() - 0x20000, 0, &filler));
  EXPECT_EQ(CreateThread(0x10000), 0x10000u);
  EXPECT_EQ(Logged("Guest thread stack: 256 KB for start 82531200 could not be created; retrying "
                   "with the requested 64 KB"),
            1u);
  EXPECT_EQ(Logged("-> 256 KB"), 0u);
  // The retry started the game's own thread: the same start address (the body moved r5 on).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Logged("no guest function at 82531200") < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Logged("no guest function at 82531200"), 1u);
  // No room for the game's size either: one retry, then the game's result (no thread).
  EXPECT_EQ(CreateThread(0x20000), 0u);
  EXPECT_EQ(Logged("retrying with the requested 128 KB"), 1u);
  EXPECT_TRUE(heap->Release(filler));
}

}  // namespace
