// The start-up's own parsing: the launcher's process id for the update helper.
#include "startup.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseProcessId, TakesLeadingDigitsOnly) {
  struct Case {
    const wchar_t* text;
    uint32_t id;
  };
  const Case cases[] = {{L"4242", 4242}, {L"12abc", 12}, {L"abc", 0},
                        {L"", 0},        {L"-5", 0},     {L" 7", 0}};
  for (const Case& c : cases) EXPECT_EQ(launcher::ParseProcessId(c.text), c.id) << c.text;
}

}  // namespace
