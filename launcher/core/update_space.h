// What an update may write: bounds on the archive's unpacked size, the free
// space that staging, backups and installation need on their drives, and the
// other reasons to refuse an archive before anything is installed from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"

namespace launcher {

// A release holds the programs, their libraries and the prompt and texture
// folders, a few hundred MiB; an archive that unpacks to more than this is
// not one of ours, and would fill a player's drive by surprise.
inline constexpr uint64_t kMaxUpdateUnpackedBytes = uint64_t{8} << 30;
// Programs and images deflate to no less than about a tenth of their size;
// an archive that unpacks to a hundred times its own size is built to fill
// the drive (deflate reaches about 1000 on repeated bytes).
inline constexpr uint64_t kMaxUpdateUnpackRatio = 100;

// One drive that a step of the update writes to.
struct DriveSpace {
  std::string drive;     // the drive's root folder as the system names it, UTF-8
  uint64_t free = 0;     // bytes that this user may still write there
  uint64_t cluster = 1;  // bytes of one allocation unit
  uint64_t needed = 0;   // bytes the step writes there, in whole clusters
};

// a + b, or the largest count when that does not fit in 64 bits.
uint64_t AddBytes(uint64_t a, uint64_t b);

// The bytes that a file of `size` bytes takes on a drive of `cluster`-byte
// allocation units; a file of 0 bytes takes none.
uint64_t ClusterBytes(uint64_t size, uint64_t cluster);

enum class UpdateRefusalKind {
  kNone,
  kTooLarge,          // the unpacked total passes kMaxUpdateUnpackedBytes
  kRatioTooHigh,      // it passes kMaxUpdateUnpackRatio times the archive's size
  kNoSpace,           // a drive has less free space than the update needs there
  kSpaceUnknown,      // the system cannot say how much space a drive has
  kUnsafeName,        // an entry name that could leave its folder or name no plain file
  kNameTooLong,       // an entry name that no file system here takes
  kRepeatedName,      // two entries that Windows writes to one file
  kShortNameClash,    // an entry that may be the short (8.3) name of another
  kUnfinishedUpdate,  // an interrupted update is not yet put back
};

struct UpdateRefusal {
  UpdateRefusalKind kind = UpdateRefusalKind::kNone;
  uint64_t unpacked = 0;      // kTooLarge, kRatioTooHigh: bytes
  uint64_t archive = 0;       // kRatioTooHigh: bytes
  DriveSpace drive;           // kNoSpace; kSpaceUnknown: the folder in `drive.drive`
  uint32_t system_error = 0;  // kSpaceUnknown
  std::string name;           // the entry's name (the short one of a clash), UTF-8
  std::string other;          // kRepeatedName, kShortNameClash: the other entry's name
};

// Refuses an archive of `archive_bytes` bytes whose entries unpack to
// `unpacked_bytes` when either bound is passed.
UpdateRefusal CheckUnpackedSize(uint64_t archive_bytes, uint64_t unpacked_bytes);

// Refuses when a drive has less free space than the steps that write to it
// need together. Steps on one drive add up; the least free space reported
// for it counts.
UpdateRefusal CheckDriveSpace(const std::vector<DriveSpace>& steps);

// The refusal for the helper's log, in English.
std::string UpdateRefusalLogText(const UpdateRefusal& refusal);

// The refusal for the player, in the interface language.
WideString UpdateRefusalMessage(const UpdateRefusal& refusal);

}  // namespace launcher
