// The update's journal: every step the installation of a release takes, in
// order, on disk before the first file is touched. With the names each step
// leaves beside its file, it tells what was saved and what was made, so that
// an update that was cut off can be put back, or finished, at the next start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// In the installation folder: the journal of an update that is under way,
// and the same file renamed once every new file is in place (a rename needs
// no room on a full drive).
inline constexpr const char* kUpdateJournalName = "tw1_update.journal";
inline constexpr const char* kFinishingJournalName = "tw1_update.finishing";
// The journal renamed once the update is being undone: from then on no start
// may finish it, even where its new launcher could not be put back.
inline constexpr const char* kRollingBackJournalName = "tw1_update.rollback";

// Beside each installed file, in its own folder: its new bytes before they are
// moved over it, and its old bytes (a hard link, or the file moved aside) until
// the update is finished.
inline constexpr const char* kNewFileSuffix = ".tw1-new";
inline constexpr const char* kSavedFileSuffix = ".tw1-old";

// A journal a player could have written over is read up to this size: a
// release of a few thousand files needs a few hundred KiB.
inline constexpr std::size_t kMaxJournalBytes = std::size_t{64} << 20;

enum class JournalStepKind {
  kFolder,   // made by the update
  kReplace,  // an installed file replaced by the release's
  kCreate,   // a file of the release that was not installed
};

struct JournalStep {
  JournalStepKind kind = JournalStepKind::kFolder;
  std::string relative;  // below the installation folder, '/'-separated, UTF-8

  bool operator==(const JournalStep&) const = default;
};

std::string FormatUpdateJournal(const std::vector<JournalStep>& steps);

// The steps of a journal; nothing when the text is not a whole journal or a
// path could name something outside the installation folder.
std::optional<std::vector<JournalStep>> ParseUpdateJournal(std::string_view text);

}  // namespace launcher
