// The statement structure of a TOML file, as a line editor needs it: which
// bytes form one statement (a key and its value may span several lines), the
// key path of each statement and the table it belongs to. Values are located,
// not interpreted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

enum class TomlStatementKind {
  Trivia,      // blank or comment-only line
  Table,       // [a.b]
  ArrayTable,  // [[a.b]]
  KeyValue,    // key = value
  Invalid,     // a line that is none of these (see ScanToml)
};

using TomlKeyPath = std::vector<std::string>;

// How deeply values may nest (a statement's value is at depth 1, each array
// or inline table adds one): the game's reader refuses anything deeper, and
// the bound keeps the scanner's recursion far inside a 1 MiB stack.
inline constexpr std::size_t kMaxTomlValueDepth = 256;

// A key inside an inline table value ({ a = 1, b = { c = 2 } }), reached
// through inline tables only (not through arrays).
struct TomlInlineKey {
  TomlKeyPath key;  // from the statement's own key, excluded, down to this key
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

struct TomlStatement {
  TomlStatementKind kind = TomlStatementKind::Trivia;
  // Whole lines of the text, line end included: [begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;
  // KeyValue: the key's parts as written (quotes removed, escapes decoded);
  // Table and ArrayTable: the header's path.
  TomlKeyPath key;
  // KeyValue: the value's bytes, from its first character to its last.
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  // KeyValue whose value is an inline table: the keys inside it.
  std::vector<TomlInlineKey> inline_keys;
  // KeyValue and Invalid: the header path in force (one copy shared by the
  // statements below the header, which may be thousands), the index of that
  // header's statement (npos at the top level), and whether that table is
  // (inside) an array of tables, whose elements share one path.
  std::shared_ptr<const TomlKeyPath> table;
  std::size_t header = kNoHeader;
  bool in_array_table = false;
  // Invalid: the line opens a multi-line string that the rest of the text
  // never closes, so the lines after it may be that string's text.
  bool unclosed_string = false;

  static constexpr std::size_t kNoHeader = static_cast<std::size_t>(-1);

  // The header path in force; empty at the top level and for headers.
  const TomlKeyPath& Table() const;
  // The table path followed by the key path.
  TomlKeyPath FullPath() const;
};

// The byte-order mark that some editors put in front of a UTF-8 file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct TomlDocument {
  std::string bom;                        // a leading UTF-8 byte-order mark, or empty
  std::string text;                       // the bytes after the mark
  std::vector<TomlStatement> statements;  // in file order, covering all of `text`

  // True when every line fitted the structure (no Invalid statement).
  bool Understood() const;
  std::string_view Text(const TomlStatement& statement) const;
  std::string_view Value(const TomlStatement& statement) const;
};

// Splits a file's bytes into statements; a line ends with LF, CR LF or a CR
// alone. Never fails: a line it cannot place,
// whose value nests deeper than kMaxTomlValueDepth, or whose key sits deeper
// than rex::kMaxTomlKeyDepth (counting the parts of its table and of the keys
// of the inline tables around it) becomes an Invalid statement, and scanning
// resumes on the next line; but when the statement closed a multi-line string
// on a later line before it failed, the Invalid statement runs to the end of
// the line where it failed.
TomlDocument ScanToml(std::string bytes);

// The value a launcher reader sees in a value's bytes: strings of all four
// kinds unquoted and unescaped, anything else as written without a trailing
// comment. A basic string with an escape TOML does not define is taken raw.
std::string DecodeTomlValue(std::string_view value);

// Decodes the escapes of a basic string's body; false for an escape TOML
// does not define.
bool UnescapeTomlBasic(std::string_view body, std::string& out);

}  // namespace launcher
