/*
 * Checks the arithmetic that decides whether an update fits, then the texts that tell why it does
 * not. Sizes are rounded up to clusters, the unpacked size is held against the archive's own and a
 * fixed cap, and the needs of all steps are summed for each drive. Sums and roundings past 64 bits
 * must stop at the largest value, because one that wrapped round to a small number would pass as
 * fitting.
 */
#include "core/update_space.h"

#include <gtest/gtest.h>

#include <limits>

namespace launcher {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(ClusterBytesTest, RoundsUpToWholeClusters) {
  struct Case {
    uint64_t size;
    uint64_t cluster;
    uint64_t bytes;
  };
  // 4097 bytes take two clusters, 8192 bytes. A cluster size of 0 leaves the size as it is instead
  // of dividing by zero. kMax - 2 rounded up to a multiple of 4 would be 2^64, which wraps to 0,
  // so kMax is given.
  const Case cases[] = {
      {0, 4096, 0},       {1, 4096, 4096}, {4096, 4096, 4096},  {4097, 4096, 8192},
      {kMax, 4096, kMax}, {5, 0, 5},       {kMax - 2, 4, kMax},  // the last cluster would not fit
                                                                 // in 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClusterBytes(c.size, c.cluster), c.bytes) << c.size << " in " << c.cluster;
  }
}

TEST(CheckUnpackedSizeTest, RefusesPastEitherBound) {
  struct Case {
    uint64_t archive;
    uint64_t unpacked;
    UpdateRefusalKind kind;
  };
  // Exactly 100 times the archive's size still passes, and one byte more does not. An empty
  // archive may therefore unpack only to nothing. The last case breaks both bounds and is reported
  // as too large, so the cap takes precedence over the ratio.
  const Case cases[] = {
      {1 << 20, 100 << 20, UpdateRefusalKind::kNone},
      {1 << 20, (100 << 20) + 1, UpdateRefusalKind::kRatioTooHigh},
      {1 << 20, uint64_t{1} << 30, UpdateRefusalKind::kRatioTooHigh},  // the archive
      {0, 0, UpdateRefusalKind::kNone},
      {0, 1, UpdateRefusalKind::kRatioTooHigh},
      {kMaxUpdateUnpackedBytes, kMaxUpdateUnpackedBytes, UpdateRefusalKind::kNone},
      {kMaxUpdateUnpackedBytes, kMaxUpdateUnpackedBytes + 1, UpdateRefusalKind::kTooLarge},
      {1, kMax, UpdateRefusalKind::kTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUnpackedSize(c.archive, c.unpacked).kind, c.kind)
        << c.unpacked << " from " << c.archive;
  }
}

TEST(CheckDriveSpaceTest, StepsOnOneDriveAddUp) {
  struct Case {
    const char* label;
    std::vector<DriveSpace> steps;
    UpdateRefusalKind kind;
    const char* drive;
    uint64_t needed;
  };
  // In each step the second value is the free space and the last the need. Two needs of 60 on one
  // drive make 120 against 100 and are refused, though each would fit alone. Where steps report
  // different free space for a drive, the sum is held against the lowest.
  const Case cases[] = {
      {"fits exactly", {{"C:\\", 100, 1, 100}}, UpdateRefusalKind::kNone, "", 0},
      {"one byte short", {{"C:\\", 100, 1, 101}}, UpdateRefusalKind::kNoSpace, "C:\\", 101},
      {"two drives, each fits",
       {{"C:\\", 100, 1, 80}, {"D:\\", 100, 1, 80}},
       UpdateRefusalKind::kNone,
       "",
       0},
      {"one drive for both",
       {{"C:\\", 100, 1, 60}, {"C:\\", 100, 1, 60}},
       UpdateRefusalKind::kNoSpace,
       "C:\\",
       120},
      {"the least free space counts",
       {{"Z:\\", 500, 1, 60}, {"Z:\\", 100, 1, 60}},
       UpdateRefusalKind::kNoSpace,
       "Z:\\",
       120},
      {"the second drive is short",
       {{"C:\\", 100, 1, 10}, {"D:\\", 100, 1, 200}},
       UpdateRefusalKind::kNoSpace,
       "D:\\",
       200},
      {"needs past 64 bits",
       {{"C:\\", kMax - 1, 1, kMax - 1}, {"C:\\", kMax - 1, 1, 2}},
       UpdateRefusalKind::kNoSpace,
       "C:\\",
       kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const UpdateRefusal refusal = CheckDriveSpace(c.steps);
    EXPECT_EQ(refusal.kind, c.kind);
    // When everything fits, the refusal names no drive and needs 0 bytes.
    EXPECT_EQ(refusal.drive.drive, c.drive);
    EXPECT_EQ(refusal.drive.needed, c.needed);
  }
}

TEST(UpdateRefusalTextTest, NamesTheReasonInBothLanguages) {
  UpdateRefusal no_space;
  no_space.kind = UpdateRefusalKind::kNoSpace;
  // One byte over 5 MB is shown as 6, and five bytes over 3 MB as 3, while the log text keeps the
  // exact bytes.
  no_space.drive = {"C:\\", (3 << 20) + 5, 4096, (5 << 20) + 1};
  EXPECT_EQ(UpdateRefusalLogText(no_space),
            "not enough free space on C:\\: the update needs 5242881 bytes there, 3145733 bytes "
            "are free");
  // The need is rounded up and the free space down, so the two never look equal.
  EXPECT_EQ(UpdateRefusalMessage(no_space),
            u"The update was not installed: it needs 6 MB of free space on C:\\, which has 3 MB "
            u"free. Free some space and try again.");

  // This refusal and the next come from the check itself, so the texts also prove that it records
  // both sizes.
  UpdateRefusal ratio = CheckUnpackedSize(1 << 20, uint64_t{1} << 30);
  EXPECT_EQ(UpdateRefusalLogText(ratio),
            "the archive unpacks to 1073741824 bytes, more than 100 times its own 1048576 bytes");
  UpdateRefusal too_large = CheckUnpackedSize(uint64_t{1} << 33, (uint64_t{1} << 33) + 1);
  EXPECT_EQ(UpdateRefusalLogText(too_large),
            "the archive unpacks to 8589934593 bytes, more than the 8589934592 bytes a release "
            "may hold");
  UpdateRefusal unknown;
  unknown.kind = UpdateRefusalKind::kSpaceUnknown;
  unknown.drive.drive = "C:\\Games\\Tarnwell";
  unknown.system_error = 21;
  EXPECT_EQ(UpdateRefusalLogText(unknown),
            "cannot read the free space of C:\\Games\\Tarnwell (system error 21)");

  // In Ukrainian nothing of the English text is left but the folder's name.
  SetUiLanguage(Language::Ukrainian);
  for (const UpdateRefusal& refusal : {no_space, ratio, too_large, unknown}) {
    WideString text = UpdateRefusalMessage(refusal);
    // A folder's name is in Latin letters in any language, so it is cut out before the letters are
    // checked. Refusals without a drive give an empty name and skip this.
    const WideString folder = Utf8ToWide(refusal.drive.drive);
    if (!folder.empty() && text.find(folder) != WideString::npos) {
      text.erase(text.find(folder), folder.size());
    }
    for (const WideChar c : text) {
      EXPECT_FALSE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) << WideToUtf8(text);
    }
  }
  // The language outlasts this test, so it is set back for those that follow. The loop uses
  // EXPECT, not ASSERT, which would return on a failure and leave Ukrainian set.
  SetUiLanguage(Language::English);
}

}  // namespace
}  // namespace launcher
