// The start-up's own parsing: the launcher's process id for the update helper.
#include "startup.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseProcessId, TakesOnlyDigitsThatFitIn32Bits) {
  struct Case {
    const wchar_t* text;
    std::optional<uint32_t> id;
  };
  const Case cases[] = {
      {L"4242", 4242},
      {L"0", 0},
      {L"12abc", std::nullopt},  // once 12
      {L"abc", std::nullopt},
      {L"", std::nullopt},
      {L"-5", std::nullopt},
      {L" 7", std::nullopt},
      {L"7 ", std::nullopt},
      {L"4294967295", 4294967295u},
      {L"000000000000004242", 4242},
      {L"4294967296", std::nullopt},  // once wrapped to 0
      {L"4294971538", std::nullopt},  // once wrapped to 4242
      {L"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::ParseProcessId(c.text), c.id) << c.text;
}

}  // namespace
