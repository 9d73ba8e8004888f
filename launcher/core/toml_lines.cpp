// A statement scanner for TOML: enough of the grammar to know where every key,
// value and header starts and ends (strings of all four kinds, arrays and
// inline tables over several lines, comments, quoted and dotted keys), so that
// an editor can change one setting's bytes and keep all others. It does not
// check values; a line it cannot place is marked Invalid.
#include "core/toml_lines.h"

#include <set>
#include <utility>

#include "core/text.h"
#include "toml_key_depth.h"

namespace launcher {
namespace {

bool IsTomlSpace(char c) { return c == ' ' || c == '\t'; }

bool IsBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ParseHex(std::string_view digits, char32_t& code_point) {
  code_point = 0;
  for (char c : digits) {
    int nibble;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      return false;
    }
    code_point = code_point * 16 + static_cast<char32_t>(nibble);
  }
  return code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

// A newline right after the opening delimiter is not part of the string.
std::string_view WithoutFirstNewline(std::string_view body) {
  if (body.substr(0, 1) == "\n") return body.substr(1);
  if (body.substr(0, 2) == "\r\n") return body.substr(2);
  return body;
}

// A backslash that ends a line of a multi-line basic string swallows the line
// end and all spaces and line ends after it.
std::string JoinContinuedLines(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\') {
      std::size_t j = i + 1;
      while (j < body.size() && IsTomlSpace(body[j])) ++j;
      if (j < body.size() && (body[j] == '\n' || body[j] == '\r')) {
        while (j < body.size() && (IsTomlSpace(body[j]) || body[j] == '\n' || body[j] == '\r')) {
          ++j;
        }
        i = j - 1;
        continue;
      }
      out.push_back(body[i]);
      if (i + 1 < body.size()) out.push_back(body[++i]);
      continue;
    }
    out.push_back(body[i]);
  }
  return out;
}

// Whether the body of a basic string holds only escapes TOML defines, as the
// game's reader requires; a multi-line body may also end lines with "\\".
bool BasicBodyIsValid(std::string_view body, bool multi_line) {
  std::string decoded;
  if (!multi_line) return UnescapeTomlBasic(body, decoded);
  return UnescapeTomlBasic(JoinContinuedLines(WithoutFirstNewline(body)), decoded);
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<TomlStatement> Run() {
    std::vector<TomlStatement> statements;
    std::shared_ptr<const TomlKeyPath> table;
    std::size_t header = TomlStatement::kNoHeader;
    bool in_array_table = false;
    // The end of a value or key that nested too deeply: the lines up to there
    // are its content, not statements, and scanning each of them again would
    // cost the depth bound once per line.
    std::size_t too_deep_end = 0;
    while (pos_ < text_.size()) {
      const std::size_t line_start = pos_;
      TomlStatement statement;
      statement.begin = line_start;
      unclosed_string_ = false;
      closed_string_over_lines_ = false;
      too_deep_ = false;
      if (line_start < too_deep_end || !ScanStatement(statement) || !AtLineEnd()) {
        if (too_deep_) too_deep_end = pos_;
        const std::size_t failed_at = pos_;
        statement = TomlStatement{};
        statement.kind = TomlStatementKind::Invalid;
        statement.begin = line_start;
        statement.unclosed_string = unclosed_string_;
        pos_ = line_start;
        SkipToNextLine();
        // The lines of a multi-line string that the statement closed before
        // it failed are that string's text to the game's reader; as lines of
        // their own, an edit among them could move the string's end and make
        // it swallow the lines after it.
        if (closed_string_over_lines_ && failed_at > pos_) {
          pos_ = failed_at;
          SkipToNextLine();
        }
      } else {
        SkipLineEnd();
      }
      statement.end = pos_;
      switch (statement.kind) {
        case TomlStatementKind::Table:
        case TomlStatementKind::ArrayTable:
          table = std::make_shared<const TomlKeyPath>(statement.key);
          table_depth_ = statement.key.size();
          header = statements.size();
          in_array_table =
              statement.kind == TomlStatementKind::ArrayTable || IsInsideArrayTable(statement.key);
          break;
        case TomlStatementKind::KeyValue:
        case TomlStatementKind::Invalid:
          statement.table = table;
          statement.header = header;
          statement.in_array_table = in_array_table;
          break;
        case TomlStatementKind::Trivia:
          break;
      }
      if (statement.kind == TomlStatementKind::ArrayTable) array_tables_.insert(statement.key);
      statements.push_back(std::move(statement));
    }
    return statements;
  }

 private:
  // A [a.b.c] header below an earlier [[a]] or [[a.b]] is a table inside
  // that array's last element. The arrays' paths are kept once each and
  // looked up by the header's own prefixes, so that a file of many headers
  // costs no pass over every earlier array.
  bool IsInsideArrayTable(const TomlKeyPath& path) const {
    TomlKeyPath prefix;
    prefix.reserve(path.size());
    for (const std::string& part : path) {
      prefix.push_back(part);
      if (array_tables_.count(prefix) != 0) return true;
    }
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool LookingAt(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

  void SkipSpaces() {
    while (!AtEnd() && IsTomlSpace(text_[pos_])) ++pos_;
  }

  bool AtNewline() const { return Peek() == '\n' || (Peek() == '\r' && Peek(1) == '\n'); }

  void SkipComment() {
    if (Peek() != '#') return;
    while (!AtEnd() && !AtNewline()) ++pos_;
  }

  // Spaces and an optional comment, then the end of the line or of the file.
  bool AtLineEnd() {
    SkipSpaces();
    SkipComment();
    return AtEnd() || AtNewline();
  }

  void SkipLineEnd() {
    if (Peek() == '\r') ++pos_;
    if (Peek() == '\n') ++pos_;
  }

  void SkipToNextLine() {
    while (!AtEnd() && text_[pos_] != '\n') ++pos_;
    if (!AtEnd()) ++pos_;
  }

  // Spaces, comments and line ends, as allowed between array elements.
  void SkipSpaceAndLines() {
    for (;;) {
      SkipSpaces();
      SkipComment();
      if (!AtNewline()) return;
      SkipLineEnd();
    }
  }

  bool ScanStatement(TomlStatement& statement) {
    SkipSpaces();
    if (AtEnd() || AtNewline() || Peek() == '#') {
      statement.kind = TomlStatementKind::Trivia;
      return true;
    }
    if (Peek() == '[') {
      const bool array = Peek(1) == '[';
      pos_ += array ? 2 : 1;
      SkipSpaces();
      if (!ScanKeyPath(statement.key, 0)) return false;
      SkipSpaces();
      if (!LookingAt(array ? "]]" : "]")) return false;
      pos_ += array ? 2 : 1;
      statement.kind = array ? TomlStatementKind::ArrayTable : TomlStatementKind::Table;
      return true;
    }
    inline_keys_ = &statement.inline_keys;
    inline_prefix_.clear();
    const bool scanned = ScanKeyValue(statement.key, statement.value_begin, statement.value_end);
    inline_keys_ = nullptr;
    if (!scanned) return false;
    statement.kind = TomlStatementKind::KeyValue;
    return true;
  }

  bool ScanKeyValue(TomlKeyPath& key, std::size_t& value_begin, std::size_t& value_end) {
    if (!ScanKeyPath(key, table_depth_)) return false;
    statement_depth_ = table_depth_ + key.size();
    SkipSpaces();
    if (Peek() != '=') return false;
    ++pos_;
    SkipSpaces();
    value_begin = pos_;
    if (!ScanValue()) return false;
    value_end = pos_;
    return true;
  }

  // A key below `depth` parts (its table's and those of the keys around it)
  // fails its statement when it would reach deeper than the game reads.
  bool ScanKeyPath(TomlKeyPath& path, std::size_t depth) {
    path.clear();
    for (;;) {
      std::string part;
      if (depth + path.size() >= rex::kMaxTomlKeyDepth) {
        too_deep_ = true;
        return false;
      }
      if (!ScanKeyPart(part)) return false;
      path.push_back(std::move(part));
      SkipSpaces();
      if (Peek() != '.') return true;
      ++pos_;
      SkipSpaces();
    }
  }

  bool ScanKeyPart(std::string& part) {
    if (Peek() == '"') {
      std::size_t body_begin = pos_ + 1;
      if (!ScanBasicString()) return false;
      return UnescapeTomlBasic(text_.substr(body_begin, pos_ - 1 - body_begin), part);
    }
    if (Peek() == '\'') {
      std::size_t body_begin = pos_ + 1;
      if (!ScanLiteralString()) return false;
      part = std::string(text_.substr(body_begin, pos_ - 1 - body_begin));
      return true;
    }
    const std::size_t start = pos_;
    while (!AtEnd() && IsBareKeyChar(text_[pos_])) ++pos_;
    part = std::string(text_.substr(start, pos_ - start));
    return pos_ > start;
  }

  bool ScanBasicString() {
    ++pos_;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c == '\n') return false;
      ++pos_;
      if (c == '\\') {
        if (AtEnd() || text_[pos_] == '\n') return false;
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  bool ScanLiteralString() {
    ++pos_;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c == '\n') return false;
      if (c == '\'') return true;
    }
    return false;
  }

  // After the opening delimiter: up to the closing run of three to five
  // quotes (one or two quotes may sit just inside the delimiter).
  bool ScanMultiLineString(char quote) {
    const std::size_t start = pos_;
    pos_ += 3;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (quote == '"' && c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == quote && Peek(1) == quote && Peek(2) == quote) {
        std::size_t run = 3;
        while (run < 5 && Peek(run) == quote) ++run;
        pos_ += run;
        if (text_.substr(start, pos_ - start).find('\n') != std::string_view::npos) {
          closed_string_over_lines_ = true;
        }
        return true;
      }
      ++pos_;
    }
    unclosed_string_ = true;
    return false;
  }

  bool ScanArray() {
    ++pos_;
    // Keys of inline tables inside arrays are not collected.
    std::vector<TomlInlineKey>* const collecting = inline_keys_;
    inline_keys_ = nullptr;
    const bool scanned = ScanArrayElements();
    inline_keys_ = collecting;
    return scanned;
  }

  bool ScanArrayElements() {
    for (;;) {
      SkipSpaceAndLines();
      if (AtEnd()) return false;
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      if (!ScanValue()) return false;
      SkipSpaceAndLines();
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() != ']') {
        return false;
      }
    }
  }

  bool ScanInlineTable() {
    ++pos_;
    for (;;) {
      SkipSpaceAndLines();
      if (AtEnd()) return false;
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      TomlKeyPath key;
      std::size_t begin = 0;
      std::size_t end = 0;
      const std::size_t prefix_size = inline_prefix_.size();
      if (!ScanKeyPath(key, statement_depth_ + prefix_size)) return false;
      inline_prefix_.insert(inline_prefix_.end(), key.begin(), key.end());
      SkipSpaces();
      if (Peek() != '=') return false;
      ++pos_;
      SkipSpaces();
      begin = pos_;
      if (!ScanValue()) return false;
      end = pos_;
      if (inline_keys_ != nullptr) inline_keys_->push_back({inline_prefix_, begin, end});
      inline_prefix_.resize(prefix_size);
      SkipSpaceAndLines();
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() != '}') {
        return false;
      }
    }
  }

  // A number, boolean or date: up to a space, comment, separator or line end.
  // A date may be followed by a space and a time ("1979-05-27 07:32:00").
  bool ScanBareValue() {
    const std::size_t start = pos_;
    const auto bare_end = [this] {
      while (!AtEnd()) {
        const char c = text_[pos_];
        if (IsTomlSpace(c) || c == '#' || c == ',' || c == ']' || c == '}' || c == '\r' ||
            c == '\n') {
          break;
        }
        ++pos_;
      }
    };
    bare_end();
    const std::string_view token = text_.substr(start, pos_ - start);
    const bool is_date = token.size() == 10 && token[4] == '-' && token[7] == '-';
    if (is_date && Peek() == ' ' && IsDigit(Peek(1))) {
      ++pos_;
      bare_end();
    }
    return pos_ > start;
  }

  // The text between the delimiters of the string that began at `start` and
  // has just been scanned.
  std::string_view Body(std::size_t start, std::size_t delimiter) const {
    return text_.substr(start + delimiter, pos_ - start - 2 * delimiter);
  }

  // Arrays and inline tables recurse through here; a value below the depth
  // bound fails its statement.
  bool ScanValue() {
    if (depth_ == kMaxTomlValueDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    const bool scanned = ScanValueHere();
    --depth_;
    return scanned;
  }

  bool ScanValueHere() {
    const std::size_t start = pos_;
    if (LookingAt("\"\"\"")) {
      return ScanMultiLineString('"') && BasicBodyIsValid(Body(start, 3), true);
    }
    if (LookingAt("'''")) return ScanMultiLineString('\'');
    switch (Peek()) {
      case '"':
        return ScanBasicString() && BasicBodyIsValid(Body(start, 1), false);
      case '\'':
        return ScanLiteralString();
      case '[':
        return ScanArray();
      case '{':
        return ScanInlineTable();
      default:
        return ScanBareValue();
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::set<TomlKeyPath> array_tables_;
  std::size_t depth_ = 0;  // values open around the one being scanned
  // The parts of the table header in force, and of it and the key of the
  // statement being scanned.
  std::size_t table_depth_ = 0;
  std::size_t statement_depth_ = 0;
  bool unclosed_string_ = false;
  // The statement being scanned holds a closed multi-line string that spans
  // lines.
  bool closed_string_over_lines_ = false;
  bool too_deep_ = false;
  // While scanning a statement's value: where its inline tables' keys go
  // (null inside arrays), and the path of the inline table being scanned.
  std::vector<TomlInlineKey>* inline_keys_ = nullptr;
  TomlKeyPath inline_prefix_;
};

}  // namespace

const TomlKeyPath& TomlStatement::Table() const {
  static const TomlKeyPath top_level;
  return table ? *table : top_level;
}

TomlKeyPath TomlStatement::FullPath() const {
  TomlKeyPath path = Table();
  path.insert(path.end(), key.begin(), key.end());
  return path;
}

bool TomlDocument::Understood() const {
  for (const TomlStatement& statement : statements) {
    if (statement.kind == TomlStatementKind::Invalid) return false;
  }
  return true;
}

std::string_view TomlDocument::Text(const TomlStatement& statement) const {
  return std::string_view(text).substr(statement.begin, statement.end - statement.begin);
}

std::string_view TomlDocument::Value(const TomlStatement& statement) const {
  return std::string_view(text).substr(statement.value_begin,
                                       statement.value_end - statement.value_begin);
}

TomlDocument ScanToml(std::string bytes) {
  TomlDocument document;
  if (bytes.rfind(kUtf8Bom, 0) == 0) {
    document.bom = kUtf8Bom;
    bytes.erase(0, kUtf8Bom.size());
  }
  document.text = std::move(bytes);
  // A CR alone ends a line in the editors that write one (the game's reader
  // takes none): the scan sees an LF in its place, one byte for one, so that
  // every offset holds for the text as it is.
  std::string lines;
  for (std::size_t i = document.text.find('\r'); i != std::string::npos;
       i = document.text.find('\r', i + 1)) {
    if (document.text.compare(i, 2, "\r\n") == 0) continue;
    if (lines.empty()) lines = document.text;
    lines[i] = '\n';
  }
  document.statements = Scanner(lines.empty() ? document.text : lines).Run();
  return document;
}

bool UnescapeTomlBasic(std::string_view body, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out.push_back(body[i]);
      continue;
    }
    if (i + 1 >= body.size()) return false;
    const char code = body[++i];
    switch (code) {
      case 'b':
        out += '\b';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 'e':
        out += '\x1B';
        continue;
      case '"':
        out += '"';
        continue;
      case '\\':
        out += '\\';
        continue;
      default:
        break;
    }
    const std::size_t width = code == 'u' ? 4 : code == 'U' ? 8 : 0;
    char32_t code_point = 0;
    if (width == 0 || i + 1 + width > body.size() ||
        !ParseHex(body.substr(i + 1, width), code_point)) {
      return false;
    }
    AppendUtf8(out, code_point);
    i += width;
  }
  return true;
}

std::string DecodeTomlValue(std::string_view value) {
  std::string out;
  if (value.size() >= 6 && value.substr(0, 3) == "\"\"\"") {
    const std::string body =
        JoinContinuedLines(WithoutFirstNewline(value.substr(3, value.size() - 6)));
    return UnescapeTomlBasic(body, out) ? out : body;
  }
  if (value.size() >= 6 && value.substr(0, 3) == "'''") {
    return std::string(WithoutFirstNewline(value.substr(3, value.size() - 6)));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    const std::string_view body = value.substr(1, value.size() - 2);
    // Older launchers wrote paths unescaped ("C:\Games\tex"); such a body is
    // kept exactly as written.
    return UnescapeTomlBasic(body, out) ? out : std::string(body);
  }
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  return std::string(value);
}

}  // namespace launcher
