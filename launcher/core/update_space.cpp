/*
 * Does the size arithmetic for an update and words the reasons for refusing one. The checks return
 * a refusal whose kind stays kNone when nothing is wrong, and the two text functions turn such a
 * value into a log line or a message for the player. Byte counts stick at the largest 64-bit value
 * instead of wrapping, so an absurd total reads as too large and not as small.
 */
#include "core/update_space.h"

#include <algorithm>
#include <limits>

namespace launcher {
namespace {

constexpr uint64_t kMebibyte = uint64_t{1} << 20;

// Rounds up by the remainder, since adding kMebibyte - 1 first could wrap: 1048577 bytes give 2.
uint64_t MebibytesUp(uint64_t bytes) { return bytes / kMebibyte + (bytes % kMebibyte != 0); }

WideString Number(uint64_t value) { return Utf8ToWide(std::to_string(value)); }

}  // namespace

uint64_t AddBytes(uint64_t a, uint64_t b) {
  // The sum is tested by subtraction, because a + b itself would already have wrapped.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t ClusterBytes(uint64_t size, uint64_t cluster) {
  // A cluster size of 0 would divide by zero; 1 makes the result the plain file size.
  if (cluster == 0) cluster = 1;
  // A file of 4097 bytes on 4096-byte clusters takes 2 of them, 8192 bytes.
  const uint64_t clusters = size / cluster + (size % cluster != 0);
  if (clusters > std::numeric_limits<uint64_t>::max() / cluster) {
    return std::numeric_limits<uint64_t>::max();
  }
  return clusters * cluster;
}

UpdateRefusal CheckUnpackedSize(uint64_t archive_bytes, uint64_t unpacked_bytes) {
  UpdateRefusal refusal;
  // The sizes are filled in before the tests, so they are present in an accepted result as well.
  refusal.unpacked = unpacked_bytes;
  refusal.archive = archive_bytes;
  if (unpacked_bytes > kMaxUpdateUnpackedBytes) {
    refusal.kind = UpdateRefusalKind::kTooLarge;
  } else if (unpacked_bytes / kMaxUpdateUnpackRatio +
                 (unpacked_bytes % kMaxUpdateUnpackRatio != 0) >
             archive_bytes) {
    refusal.kind = UpdateRefusalKind::kRatioTooHigh;
  }
  return refusal;
}

UpdateRefusal CheckDriveSpace(const std::vector<DriveSpace>& steps) {
  std::vector<DriveSpace> drives;
  for (const DriveSpace& step : steps) {
    // Drives are told apart by their exact text, so the steps must spell one drive's root the same
    // way for their needs to add up.
    auto same = std::find_if(drives.begin(), drives.end(),
                             [&](const DriveSpace& drive) { return drive.drive == step.drive; });
    if (same == drives.end()) {
      drives.push_back(step);
      continue;
    }
    // Two steps on one drive that need 6 and 5 bytes and report 10 and 9 free become 11 needed and
    // 9 free: refused, though either step alone would fit.
    same->free = std::min(same->free, step.free);
    same->needed = AddBytes(same->needed, step.needed);
  }
  UpdateRefusal refusal;
  for (const DriveSpace& drive : drives) {
    // A need equal to the free space passes. When several drives fall short, the one that appeared
    // first in the steps is reported.
    if (drive.needed > drive.free) {
      refusal.kind = UpdateRefusalKind::kNoSpace;
      refusal.drive = drive;
      break;
    }
  }
  return refusal;
}

std::string UpdateRefusalLogText(const UpdateRefusal& refusal) {
  const std::string unpacked = std::to_string(refusal.unpacked);
  // There is no default case: a kind added to the enumeration without a case here falls through to
  // the empty text at the end, which reads like no refusal.
  switch (refusal.kind) {
    case UpdateRefusalKind::kNone:
      return {};
    case UpdateRefusalKind::kTooLarge:
      return "the archive unpacks to " + unpacked + " bytes, more than the " +
             std::to_string(kMaxUpdateUnpackedBytes) + " bytes a release may hold";
    case UpdateRefusalKind::kRatioTooHigh:
      return "the archive unpacks to " + unpacked + " bytes, more than " +
             std::to_string(kMaxUpdateUnpackRatio) + " times its own " +
             std::to_string(refusal.archive) + " bytes";
    case UpdateRefusalKind::kNoSpace:
      return "not enough free space on " + refusal.drive.drive + ": the update needs " +
             std::to_string(refusal.drive.needed) + " bytes there, " +
             std::to_string(refusal.drive.free) + " bytes are free";
    case UpdateRefusalKind::kSpaceUnknown:
      return "cannot read the free space of " + refusal.drive.drive + " (system error " +
             std::to_string(refusal.system_error) + ")";
    case UpdateRefusalKind::kUnsafeName:
      return "the archive holds an entry name that is not safe to write: " + refusal.name;
    case UpdateRefusalKind::kNameTooLong:
      return "the archive holds an entry name too long to write: " + refusal.name;
    case UpdateRefusalKind::kRepeatedName:
      return "the archive holds one name twice: " + refusal.name + " and " + refusal.other;
    case UpdateRefusalKind::kShortNameClash:
      return "the archive holds one name twice: " + refusal.name + " may be the short name of " +
             refusal.other;
    case UpdateRefusalKind::kUnfinishedUpdate:
      return "an interrupted update could not be put back completely; its journal and the files "
             "it saved are kept";
  }
  return {};
}

// The fixed phrases go through Translate one by one, with numbers and names joined in between.
// Changing the wording therefore has to keep the order of the pieces. Like the log text, it is
// empty for kNone.
WideString UpdateRefusalMessage(const UpdateRefusal& refusal) {
  switch (refusal.kind) {
    case UpdateRefusalKind::kNone:
      return {};
    case UpdateRefusalKind::kTooLarge:
    case UpdateRefusalKind::kRatioTooHigh:
      return Translate(std::string("The update was not installed: its archive unpacks to ")) +
             Number(MebibytesUp(refusal.unpacked)) +
             Translate(std::string(refusal.kind == UpdateRefusalKind::kTooLarge
                                       ? " MB, more than a release holds."
                                       : " MB, far more than its own size: it is damaged or not "
                                         "a release."));
    case UpdateRefusalKind::kNoSpace:
      // The need is rounded up and the free space down, so the player does not see two equal
      // numbers: 1048577 bytes needed against 1048576 free read as 2 MB and 1 MB.
      return Translate(std::string("The update was not installed: it needs ")) +
             Number(MebibytesUp(refusal.drive.needed)) +
             Translate(std::string(" MB of free space on ")) + Utf8ToWide(refusal.drive.drive) +
             Translate(std::string(", which has ")) + Number(refusal.drive.free / kMebibyte) +
             Translate(std::string(" MB free. Free some space and try again."));
    case UpdateRefusalKind::kSpaceUnknown:
      // The system error number is left to the log text; the player sees the folder.
      return Translate(std::string(
                 "The update was not installed: the free space of this folder cannot be read: ")) +
             Utf8ToWide(refusal.drive.drive);
    case UpdateRefusalKind::kUnsafeName:
      return Translate(std::string("The update was not installed: its archive holds a name that "
                                   "cannot be written safely: ")) +
             Utf8ToWide(refusal.name);
    case UpdateRefusalKind::kNameTooLong:
      return Translate(std::string(
                 "The update was not installed: its archive holds a name that is too long: ")) +
             Utf8ToWide(refusal.name);
    case UpdateRefusalKind::kRepeatedName:
    case UpdateRefusalKind::kShortNameClash:
      return Translate(std::string("The update was not installed: its archive holds one name "
                                   "twice: ")) +
             Utf8ToWide(refusal.name) +
             Translate(std::string(refusal.kind == UpdateRefusalKind::kRepeatedName
                                       ? " and "
                                       : " may be the short name of ")) +
             Utf8ToWide(refusal.other);
    case UpdateRefusalKind::kUnfinishedUpdate:
      return Translate(std::string(
          "The update was not installed: an interrupted earlier update could not be put back "
          "completely yet. The launcher tries again at its next start."));
  }
  return {};
}

}  // namespace launcher
