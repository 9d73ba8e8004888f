// The system (XAM) exports the guest imports: pad states and content containers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest_fixture.h"
#include "rex/input/input_types.h"
#include "rex/kernel/xam.h"
#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"
#include "rex/runtime.h"
#include "rex/system/input_system.h"

namespace {

namespace xam = rex::kernel::xam;

// The single entry is all zeros with a null function pointer, so the image holds no guest code to
// run; the tests call the exports directly with a register context they fill in.
const std::vector<PPCFuncMapping> kNoFunctions = {{0, 0, nullptr}};

// A pad for user 0 whose A button and right trigger are held.
class OnePad : public rex::system::IInputSystem {
 public:
  void AttachWindow(rex::ui::Window*) override {}
  void SetActiveCallback(std::function<bool()>) override {}
  uint32_t GetState(uint32_t user_index, rex::input::X_INPUT_STATE& out) override {
    // Other users return before `out` is touched, so a zeroed state seen by the test for user 2
    // was not written by this pad.
    if (user_index != 0) return rex::system::kInputDeviceNotConnected;
    rex::input::GamepadValues pad;
    pad.buttons = rex::input::kButtonA;
    pad.right_trigger = 200;
    // The guest reads big-endian, so the number is swapped by hand: 7 is stored as 0x07000000 on a
    // little-endian host and LoadBE32 gives 7 again. ToGuestGamepad does the same job for the
    // pad's fields.
    out.packet_number = __builtin_bswap32(7);
    out.gamepad = rex::input::ToGuestGamepad(pad);
    return rex::system::kInputSuccess;
  }
};

class XamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<rex::Runtime>("", "", "", "", "");
    image_ = rex::test::MakeImage(kNoFunctions);
    rex::RuntimeConfig config;
    // The factory has to be in the config before Setup, which is what brings OnePad into the
    // runtime.
    config.input_system_factory = [](bool) { return std::make_unique<OnePad>(); };
    ASSERT_EQ(runtime_->Setup(image_, std::move(config)), rex::X_STATUS_SUCCESS);
    base_ = runtime_->memory()->virtual_membase();
    // One 64 KiB guest block serves every buffer: the pad state at offset 0, the content data at
    // 0x1000 and the disposition at 0x1400. The base address and the block come from the runtime's
    // memory, so both are taken after Setup.
    ASSERT_TRUE(runtime_->memory()->virtual_heap()->Alloc(0x10000, 0, &scratch_));
  }

  // XamContentCreate for user 0 and the file name, with the flags; the result and the
  // disposition it wrote (0 when none).
  std::pair<uint32_t, uint32_t> Create(const std::string& file, uint32_t flags) {
    const uint32_t data = scratch_ + 0x1000;
    // Clearing removes the name left by the previous call and also supplies the terminating zero,
    // as the copy below takes only the characters of `file`.
    std::memset(rex::ppc::GuestToHost(base_, data), 0, 0x200);
    rex::ppc::StoreBE32(base_, data + 4, 1);  // saved game
    std::memcpy(rex::ppc::GuestToHost(base_, data + xam::kContentFileNameOffset), file.data(),
                file.size());
    // Set to 0 before each call, so that a call that writes no disposition reads as 0 and not as
    // the value of the call before it.
    rex::ppc::StoreBE32(base_, scratch_ + 0x1400, 0);
    // Arguments go in the registers from r3 on, as in a guest call, and the result comes back in
    // r3.
    PPCContext ctx{};
    ctx.r3 = 0;
    ctx.r4 = 0;
    ctx.r5 = data;
    ctx.r6 = flags;
    ctx.r7 = scratch_ + 0x1400;
    __imp__XamContentCreate(ctx, base_);
    return {uint32_t(ctx.r3), rex::ppc::LoadBE32(base_, scratch_ + 0x1400)};
  }

  rex::PPCImageInfo image_{};
  std::unique_ptr<rex::Runtime> runtime_;
  // Host address of guest address 0, borrowed from the memory of `runtime_` and not freed here.
  uint8_t* base_ = nullptr;
  uint32_t scratch_ = 0;
};

// Offsets follow the guest's state structure: the packet number at 0, the 16-bit buttons at 4,
// then one byte for each trigger, the left at 6 and the right at 7.
TEST_F(XamTest, InputStateComesFromTheRuntimesInputSystemInGuestByteOrder) {
  PPCContext ctx{};
  ctx.r3 = 0;
  ctx.r5 = scratch_;
  __imp__XamInputGetState(ctx, base_);
  EXPECT_EQ(ctx.r3, xam::kErrorSuccess);
  EXPECT_EQ(rex::ppc::LoadBE32(base_, scratch_), 7u);
  EXPECT_EQ(rex::ppc::LoadBE16(base_, scratch_ + 4), rex::input::kButtonA);
  EXPECT_EQ(rex::ppc::LoadBE8(base_, scratch_ + 7), 200u);

  // r3 held the previous result and must be set again. The buffer still has button A from the
  // first call, so a zero at offset 4 shows that the failing call cleared it.
  ctx.r3 = 2;
  ctx.r5 = scratch_;
  __imp__XamInputGetState(ctx, base_);
  EXPECT_EQ(ctx.r3, xam::kErrorDeviceNotConnected);
  EXPECT_EQ(rex::ppc::LoadBE16(base_, scratch_ + 4), 0u);  // zeroed

  ctx.r3 = 0;
  ctx.r5 = 0x7F000000;  // no heap maps it
  __imp__XamInputGetState(ctx, base_);
  EXPECT_EQ(ctx.r3, xam::kErrorInvalidParameter);
}

// The rows run in order on one runtime and build on each other: save1 is missing for the first
// two, is created by the third and exists for the five after it. Flags 0x14 appear twice for that
// reason, opening the existing save1 but creating the missing save3.
TEST_F(XamTest, ContainersAreCreatedOpenedButNeverOverwritten) {
  const struct {
    const char* file;
    uint32_t flags;
    uint32_t result;
    uint32_t disposition;
  } calls[] = {
      {"save1", 0x13, xam::kErrorFileNotFound, 0},  // open a missing one
      {"save1", 0x15, xam::kErrorFileNotFound, 0},  // truncate a missing one
      {"save1", 0x11, xam::kErrorSuccess, xam::kContentCreated},
      {"save1", 0x11, xam::kErrorAlreadyExists, 0},  // create new over an existing one
      {"save1", 0x12, xam::kErrorAccessDenied, 0},   // create always over an existing one
      {"save1", 0x15, xam::kErrorAccessDenied, 0},   // truncate an existing one
      {"save1", 0x13, xam::kErrorSuccess, xam::kContentOpened},
      {"save1", 0x14, xam::kErrorSuccess, xam::kContentOpened},
      {"save2", 0x12, xam::kErrorSuccess, xam::kContentCreated},
      {"save3", 0x14, xam::kErrorSuccess, xam::kContentCreated},
      {"save4", 0x16, xam::kErrorInvalidParameter, 0},
  };
  for (const auto& call : calls) {
    const auto [result, disposition] = Create(call.file, call.flags);
    EXPECT_EQ(result, call.result) << call.file << " " << std::hex << call.flags;
    EXPECT_EQ(disposition, call.disposition) << call.file << " " << std::hex << call.flags;
  }
  PPCContext ctx{};
  // The flags are those that created save1 above, so they are not what gets this call refused; the
  // data address is the unmapped one of the input test.
  ctx.r5 = 0x7F000000;
  ctx.r6 = 0x11;
  __imp__XamContentCreate(ctx, base_);
  EXPECT_EQ(ctx.r3, xam::kErrorInvalidParameter);
}

}  // namespace
