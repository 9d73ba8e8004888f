// Where tarnwell.toml gives each setting the launcher writes its value, and
// which of those values the game takes.
#include "core/settings_toml_sites.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "core/settings_schema.h"
#include "core/toml_loose_line.h"
#include "game_setting_names.h"
#include "toml_setting_values.h"

namespace launcher {
namespace {

// A key's path as the parts of its table, shared with the other statements
// below the same header, followed by its own.
struct SitePath {
  std::shared_ptr<const TomlKeyPath> table;
  TomlKeyPath key;

  std::size_t TableSize() const { return table ? table->size() : 0; }
  std::size_t size() const { return TableSize() + key.size(); }
  const std::string& operator[](std::size_t i) const {
    return i < TableSize() ? (*table)[i] : key[i - TableSize()];
  }
  bool operator<(const SitePath& other) const {
    // Keys of one table, the common case, differ in their own parts only.
    if (table == other.table) return key < other.key;
    const std::size_t common = std::min(size(), other.size());
    for (std::size_t i = 0; i < common; ++i) {
      if ((*this)[i] != other[i]) return (*this)[i] < other[i];
    }
    return size() < other.size();
  }
};

// Identity of a key within its table, for finding repeated keys: elements of
// an array of tables share a path, so their keys count per element.
std::pair<std::size_t, SitePath> KeyIdentity(const TomlStatement& statement) {
  if (statement.in_array_table) return {statement.header, {nullptr, statement.key}};
  return {TomlStatement::kNoHeader, {statement.table, statement.key}};
}

// Whether the game reads a key at this path as a setting: not in
// [log_levels] or an array of tables.
template <typename Path>
bool TableHoldsSettings(const Path& path, bool in_array_table) {
  return !in_array_table && !(path.size() > 1 && path[0] == rex::kLogLevelsTable);
}

// Whether the game reads a key at this path as the setting its last part
// names: not in [log_levels] or an array of tables, and not inside a table
// that is named for one of its settings, which it takes as that setting's
// value. A table named for a launcher.ini row, or for any other name the game
// registers no setting of, is a table of settings to the game.
template <typename Path>
bool GameReadsPath(const Path& path, bool in_array_table) {
  if (!TableHoldsSettings(path, in_array_table)) return false;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (tarnwell::IsGameSettingName(path[i])) return false;
  }
  return true;
}

// Line and column (from 1, the column in characters) of a byte of the text,
// as toml++ gives them.
struct TextPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const TextPosition&) const = default;
};

class PositionFinder {
 public:
  explicit PositionFinder(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
  }

  TextPosition At(std::size_t offset) const {
    const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(after - line_starts_.begin());
    std::size_t column = 1;
    for (std::size_t i = line_starts_[line - 1]; i < offset; ++i) {
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return {line, column};
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

// The value the game takes for each setting: where it reads the file, the
// site at the place it names; otherwise the first site in file order.
void ChooseEffectiveSites(const TomlDocument& document, const GameTomlReading* game,
                          FileSettings& file) {
  if (game == nullptr || game->refusal) {
    for (const auto& [name, list] : file.sites) file.effective[name] = 0;
    return;
  }
  const PositionFinder positions(document.text);
  for (const auto& [name, value] : game->settings) {
    const auto found = file.sites.find(name);
    const bool scalar = value.kind != GameTomlValue::Kind::Other;
    const TextPosition wanted{value.line, value.column};
    std::optional<std::size_t> site;
    for (std::size_t i = 0; scalar && found != file.sites.end() && i < found->second.size(); ++i) {
      if (positions.At(found->second[i].begin) == wanted) {
        site = i;
        break;
      }
    }
    if (site) {
      file.effective[name] = *site;
    } else {
      file.taken.insert(name);
    }
  }
}

}  // namespace

bool IsWrittenSetting(std::string_view name) {
  return name == kGameDataRoot || FindSetting(name) != nullptr;
}

FileSettings ReadFileSettings(const TomlDocument& document, bool drop_repeats,
                              const GameTomlReading* game) {
  FileSettings file;
  const std::vector<TomlStatement>& statements = document.statements;
  file.dropped.assign(statements.size(), false);
  std::set<std::pair<std::size_t, SitePath>> keys_seen;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const TomlStatement& statement = statements[i];
    if (statement.kind == TomlStatementKind::KeyValue && drop_repeats &&
        !keys_seen.insert(KeyIdentity(statement)).second) {
      file.dropped[i] = true;
      file.has_duplicates = true;
    }
    if (statement.kind == TomlStatementKind::KeyValue ||
        statement.kind == TomlStatementKind::Table ||
        statement.kind == TomlStatementKind::ArrayTable) {
      const TomlKeyPath& table = statement.Table();
      file.top_level_names.insert(table.empty() ? statement.key.front() : table.front());
    }
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const TomlStatement& statement = statements[i];
    if (statement.kind == TomlStatementKind::Invalid) {
      const std::string line = WithoutLineEnd(document.Text(statement));
      std::optional<LooseLine> loose = ReadLooseLine(line);
      if (!loose || !IsWrittenSetting(loose->key)) continue;
      const SitePath path{statement.table, {loose->key}};
      if (GameReadsPath(path, statement.in_array_table)) {
        file.sites[loose->key].push_back({i, statement.begin + loose->value_begin,
                                          statement.begin + loose->value_end,
                                          std::move(loose->value), true});
      }
      continue;
    }
    if (statement.kind != TomlStatementKind::KeyValue || file.dropped[i]) continue;
    // Only the names the launcher writes get sites.
    const auto add_site = [&](const TomlKeyPath& inner_key, std::size_t begin, std::size_t end) {
      const std::string& name = inner_key.empty() ? statement.key.back() : inner_key.back();
      if (!IsWrittenSetting(name)) return;
      SitePath path{statement.table, statement.key};
      path.key.insert(path.key.end(), inner_key.begin(), inner_key.end());
      const std::string_view value = std::string_view(document.text).substr(begin, end - begin);
      if (!GameReadsPath(path, statement.in_array_table) || value.front() == '[' ||
          value.front() == '{') {
        return;
      }
      file.sites[name].push_back({i, begin, end, StripQuotePairs(DecodeTomlValue(value))});
    };
    add_site({}, statement.value_begin, statement.value_end);
    for (const TomlInlineKey& inner : statement.inline_keys) {
      add_site(inner.key, inner.value_begin, inner.value_end);
    }
  }
  ChooseEffectiveSites(document, game, file);
  return file;
}

}  // namespace launcher
