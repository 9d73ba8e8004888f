/*
 * Rebuilds the text of tarnwell.toml in one pass over its scanned statements, copying kept bytes
 * and splicing new values in by offset. EditDocument gets the place of the added block from
 * AddedKeysPlace and touches no disk. The repair passes the old bytes to WriteBackup before it
 * writes the result.
 */
#include "core/settings_toml_edit.h"

#include "core/settings_file.h"
#include "core/toml_loose_line.h"

namespace launcher {

std::size_t AddedKeysPlace(const TomlDocument& document, bool at_top) {
  const std::vector<TomlStatement>& statements = document.statements;
  if (at_top) return 0;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].kind == TomlStatementKind::Table ||
        statements[i].kind == TomlStatementKind::ArrayTable) {
      return i;
    }
  }
  return statements.size();
}

std::string EditDocument(const TomlDocument& document, const FileSettings& file,
                         const Replacements& replacements, const AddedKeys& added, bool at_top,
                         std::vector<PlacedValue>* placed) {
  const std::vector<TomlStatement>& statements = document.statements;
  const std::size_t added_place = AddedKeysPlace(document, at_top);
  std::string block;
  if (!added.lines.empty()) {
    // Added lines end in kEol already; the extra one makes a blank line, or ends an unterminated
    // last line.
    block = at_top ? added.comment + std::string(kEol) + added.lines + kEol
                   : kEol + std::string(added.comment) + kEol + added.lines;
  }

  std::string out = document.bom;
  const bool marked = !statements.empty() &&
                      WithoutLineEnd(document.Text(statements.front())) == kDeduplicatedHeader;
  if (file.has_duplicates && !marked) out += std::string(kDeduplicatedHeader) + kEol;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    // Tested before the drop, so the block survives when the statement at its place is dropped.
    if (i == added_place) out += block;
    if (file.dropped[i]) continue;
    const TomlStatement& statement = statements[i];
    std::size_t at = statement.begin;
    if (const auto found = replacements.find(i); found != replacements.end()) {
      for (const Replacement& replacement : found->second) {
        // Replacements must ascend without overlap: for a statement at 10 and a value at [16, 18),
        // this copies 10 to 15 and resumes at 18.
        out.append(document.text, at, replacement.begin - at);
        if (placed != nullptr) placed->push_back({out.size(), replacement.key});
        out += replacement.text;
        at = replacement.end;
      }
    }
    out.append(document.text, at, statement.end - at);
  }
  // The loop never reaches this index, which also covers an empty document.
  if (added_place == statements.size()) out += block;
  return out;
}

bool WriteBackup(const std::filesystem::path& path, const std::string& previous) {
  std::filesystem::path backup = path;
  backup += ".backup";
  return WriteFileAtomically(backup, previous);
}

}  // namespace launcher
