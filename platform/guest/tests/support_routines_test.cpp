// ppc_vsrah and ppc_trap, the routines the module's header adds to the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_capture.h"
#include "rex/memory/memory.h"
#include "tarnwell_pch.h"

namespace {

using rex::test::LogCapture;

PPCVRegister Splat(uint16_t v) {
  PPCVRegister r;
  for (auto& lane : r.u16) lane = v;
  return r;
}

// A count of 16 tells limiting from masking: masked to four bits it would be 0 and leave 0x8000 as
// it is, but the sign must fill the lane and give 0xFFFF.
TEST(PpcVsrah, CountsAreLimitedTo31AndTheSignFillsIn) {
  const struct {
    uint16_t value, count, expected;
  } cases[] = {
      {0x8000, 15, 0xFFFF}, {0x8000, 1, 0xC000},  {0x7FFF, 16, 0},          {0x7FFF, 31, 0},
      {0x7FFF, 0xFFFF, 0},  {0x8000, 16, 0xFFFF}, {0x8001, 0xFFFF, 0xFFFF}, {0x1234, 0, 0x1234},
      {0x8765, 0, 0x8765},  {0x7FFF, 14, 1},
  };
  for (const auto& c : cases) {
    const PPCVRegister value = Splat(c.value), counts = Splat(c.count);
    const PPCVRegister result = ppc_vsrah(&value, &counts);
    for (int lane = 0; lane < 8; ++lane) {
      EXPECT_EQ(result.u16[lane], c.expected)
          << std::hex << c.value << " >> " << c.count << " lane " << lane;
    }
  }
}

// Counts run from 0 in lane 0 to 14 in lane 7, where -32768 >> 14 leaves -2. A routine that used
// one lane's count for the whole register would be right in that lane alone.
TEST(PpcVsrah, EachLaneUsesItsOwnCount) {
  PPCVRegister value, counts;
  for (int lane = 0; lane < 8; ++lane) {
    value.u16[lane] = 0x8000;
    counts.u16[lane] = uint16_t(lane * 2);
  }
  const PPCVRegister result = ppc_vsrah(&value, &counts);
  for (int lane = 0; lane < 8; ++lane) {
    EXPECT_EQ(result.s16[lane], int16_t(-32768 >> (lane * 2))) << lane;
  }
}

// The guest memory is made once for the suite, so bytes one test writes remain for the next. The
// log capture, the level and the registers are set afresh before each test.
class PpcTrap : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    memory_ = new rex::memory::Memory();
    ASSERT_TRUE(memory_->Initialize());
  }

  void SetUp() override {
    LogCapture::Get().Clear();
    cpu_ = rex::GetLoggerRaw(rex::RegisterLogCategory("cpu"));
    ASSERT_NE(cpu_, nullptr);
    // The logger outlives a test, and one test below raises its level; without this, a later test
    // could lose its lines.
    cpu_->set_level(spdlog::level::trace);
    ctx_.lr = 0x1'8250'0010;  // only the low 32 bits are shown
    ctx_.r3 = 0x11111111;
    ctx_.r4 = 0x22222222;
  }

  // Keeps the lines of the cpu logger alone, so that a message from another part of the runtime
  // cannot upset the exact counts.
  std::vector<rex::test::LoggedLine> CpuLines() {
    std::vector<rex::test::LoggedLine> lines;
    for (auto& line : LogCapture::Get().Lines()) {
      if (line.logger == cpu_->name()) lines.push_back(line);
    }
    return lines;
  }

  uint8_t* base() { return memory_->virtual_membase(); }

  static rex::memory::Memory* memory_;
  spdlog::logger* cpu_ = nullptr;
  PPCContext ctx_{};
};

rex::memory::Memory* PpcTrap::memory_ = nullptr;

TEST_F(PpcTrap, EachTypeLogsItsMessageAndLevel) {
  const struct {
    uint16_t type;
    spdlog::level::level_enum level;
    std::string text;
  } cases[] = {
      {0, spdlog::level::warn, "conditional trap hit at 0x82400000, lr 0x82500010"},
      {22, spdlog::level::warn,
       "assert trap (twi 31,r0,22) at 0x82400000, lr 0x82500010, r3 0x11111111 r4 0x22222222"},
      {1, spdlog::level::warn, "Unknown trap type 1 at 0x82400000"},
      {27, spdlog::level::warn, "Unknown trap type 27 at 0x82400000"},
      {0xFFFF, spdlog::level::warn, "Unknown trap type 65535 at 0x82400000"},
  };
  // Type 22 alone adds r3 and r4 to its text. Types without a message of their own share the
  // fallback, which prints the type as an unsigned decimal.
  for (const auto& c : cases) {
    LogCapture::Get().Clear();
    ppc_trap(ctx_, base(), c.type, 0x82400000);
    const auto lines = CpuLines();
    ASSERT_EQ(lines.size(), 1u) << c.type;
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(lines[0].function, "ppc_trap");
  }
}

TEST_F(PpcTrap, BreakpointTrapIsSilentAtEveryLevel) {
  ppc_trap(ctx_, base(), 25, 0x82400000);
  // Looks at the lines of every logger, not just the cpu one, so the trap cannot pass by logging
  // elsewhere.
  EXPECT_TRUE(LogCapture::Get().Lines().empty());
}

TEST_F(PpcTrap, ServiceTrapPrintsExactlyTheLowSixteenBitsOfR4AsLength) {
  // Text in the shifted heap, not terminated: the length alone bounds it.
  constexpr uint32_t kText = 0xE0010000;
  // The text has 5 + 0x3000 = 12293 bytes, more than the longest expected length, 0x2345 = 9029,
  // so a cut at the right place is visible.
  const std::string text = "Hello" + std::string(0x3000, 'x');
  std::memcpy(memory_->TranslateVirtual(kText), text.data(), text.size());
  for (uint16_t type : {20, 26}) {
    const struct {
      uint64_t r4;
      size_t length;
    } cases[] = {{0x12345, 0x2345}, {5, 5}, {0x10000, 0}, {0xFFFF0000, 0}};
    for (const auto& c : cases) {
      LogCapture::Get().Clear();
      // The bit above the low 32 must be ignored when r3 is used as an address. In the same way r4
      // = 0x12345 gives a length of 0x2345, and 0x10000 gives an empty text.
      ctx_.r3 = 0x1'0000'0000ull | kText;
      ctx_.r4 = c.r4;
      ppc_trap(ctx_, base(), type, 0x82400004);
      const auto lines = CpuLines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, spdlog::level::debug);
      EXPECT_EQ(lines[0].text, "(service trap) " + text.substr(0, c.length) + " at 0x82400004")
          << std::hex << c.r4;
    }
  }
}

TEST_F(PpcTrap, ServiceTrapNearTheTopOfTheAddressSpaceStopsAtItsEnd) {
  // Only 16 bytes remain from 0xFFFFFFF0 to the end of the 32-bit space. The length of 0xFFFF must
  // be cut to those 16; in 32-bit arithmetic the end would wrap round to 0xFFEF.
  std::memset(memory_->TranslateVirtual(0xFFFFFFF0), 'z', 16);
  ctx_.r3 = 0xFFFFFFF0;
  ctx_.r4 = 0xFFFF;
  ppc_trap(ctx_, base(), 20, 0x82400008);
  const auto lines = CpuLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "(service trap) " + std::string(16, 'z') + " at 0x82400008");
}

TEST_F(PpcTrap, MessagesBelowTheCategoryLevelAreNotWritten) {
  // A service trap logs at debug, so warn already hides it; the conditional trap logs at warn and
  // takes err to hide.
  cpu_->set_level(spdlog::level::warn);
  ctx_.r3 = 0xE0010000;
  ctx_.r4 = 4;
  ppc_trap(ctx_, base(), 20, 0x82400000);
  EXPECT_TRUE(CpuLines().empty());
  cpu_->set_level(spdlog::level::err);
  ppc_trap(ctx_, base(), 0, 0x82400000);
  EXPECT_TRUE(CpuLines().empty());
}

TEST(CoreLogCategory, IsTheRegisteredCoreCategory) {
  // Registering a name again must yield the category it already has, not a second one.
  EXPECT_EQ(CoreLogCategory(), rex::RegisterLogCategory("core"));
  EXPECT_EQ(CoreLogCategory(), CoreLogCategory());
}

}  // namespace
