/*
 * Turns the list of update steps into journal text and reads that text back. Both directions share
 * one header, one end line and one table of step words, so what the writer puts down is what the
 * reader looks for. The text is a header line, one line for each step in the order given, and an
 * end line, each closed by LF. Reading is all or nothing: one line that does not fit refuses the
 * whole journal, since acting on part of the steps would leave files unaccounted for.
 */
#include "core/update_journal.h"

#include "core/archive_paths.h"

namespace launcher {
namespace {

// Compared as a whole line, so any change to it makes the reader refuse journals already on disk
// with the earlier text.
constexpr std::string_view kHeader = "tw1 update journal 1";
// Shows that the text is whole. A journal cut exactly after a step's LF has only complete lines,
// and the missing end line is what gives it away.
constexpr std::string_view kEnd = "end";

struct StepWord {
  JournalStepKind kind;
  std::string_view word;
};
// The space after each word is part of the match, so "folders x" is not taken for a folder step.
// No word is the beginning of another, so at most one fits a line and the order of the rows does
// not matter. A new step kind needs a row here, because the writer gives no line to a kind it does
// not find.
constexpr StepWord kStepWords[] = {
    {JournalStepKind::kFolder, "folder "},
    {JournalStepKind::kReplace, "replace "},
    {JournalStepKind::kCreate, "create "},
};

}  // namespace

// Writes each path as it stands, without checking it. The caller must pass paths that
// ParseUpdateJournal accepts, with no LF in them, because one refused path makes the whole journal
// unreadable.
std::string FormatUpdateJournal(const std::vector<JournalStep>& steps) {
  std::string text = std::string(kHeader) + "\n";
  for (const JournalStep& step : steps) {
    for (const StepWord& word : kStepWords) {
      if (word.kind == step.kind) text += std::string(word.word) + step.relative + "\n";
    }
  }
  return text + std::string(kEnd) + "\n";
}

std::optional<std::vector<JournalStep>> ParseUpdateJournal(std::string_view text) {
  // Views into `text`, with no copies, so they are valid only as long as the caller's buffer.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Even the last line needs its LF: a text that stops right after "end" is refused.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The size is tested first because front() and back() need a line to look at; an empty text
  // stops here. Header and end alone pass, and give an empty list, which is not the same as no
  // journal. With CR LF line ends the header keeps its CR and no longer matches.
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kEnd) return std::nullopt;
  std::vector<JournalStep> steps;
  // Skips the header and the end line: with four lines, i takes the values 1 and 2.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const StepWord* found = nullptr;
    for (const StepWord& word : kStepWords) {
      // substr stops at the end of a short line instead of failing, so a line shorter than the
      // word simply does not match.
      if (line.substr(0, word.word.size()) == word.word) found = &word;
    }
    if (found == nullptr) return std::nullopt;
    // May be empty, as after "folder " alone. The check below compares the returned path with this
    // one, so a path that comes back altered is refused just like one with no result.
    const std::string_view relative = line.substr(found->word.size());
    // Only the plain relative paths the update writes: recovery deletes and
    // moves what the journal names.
    if (SafeArchivePath(relative) != std::optional<std::string>(relative)) return std::nullopt;
    // Copied into a string of its own, so the steps outlive `text`.
    steps.push_back({found->kind, std::string(relative)});
  }
  return steps;
}

}  // namespace launcher
