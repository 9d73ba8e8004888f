#include "toml_key_depth.h"

#include <vector>

namespace rex {
namespace {

bool IsBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Walks the text once. Every run of parts joined by dots (a.b."c") counts as a key, wherever it
// stands: values such as 1.5 make short runs, which only ever count too much. Arrays and inline
// tables add no depth of their own: the parser bounds how deeply they nest.
class KeyDepthScanner {
 public:
  KeyDepthScanner(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  std::optional<std::size_t> Run() {
    while (pos_ < text_.size() && !found_) Step();
    if (found_) return line_;
    return std::nullopt;
  }

 private:
  enum class Chain { kNone, kAfterPart, kAfterDot };

  char Peek(std::size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // The depth that a key starting here begins at.
  std::size_t Base() const {
    if (in_header_) return 0;
    return open_.empty() ? header_parts_ : open_.back();
  }

  void Part() {
    parts_ = chain_ == Chain::kAfterDot ? parts_ + 1 : 1;
    chain_ = Chain::kAfterPart;
    if (Base() + parts_ > limit_) found_ = true;
  }

  // From just after the opening quotes to just after the closing ones; a single-line string
  // that the line ends first stops before the line break.
  void SkipString(char quote, bool multiline) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\\' && quote == '"') {
        if (Peek(1) == '\n') ++line_;
        pos_ += 2;
        continue;
      }
      if (c == quote) {
        if (!multiline) {
          ++pos_;
          return;
        }
        if (Peek(1) == quote && Peek(2) == quote) {
          pos_ += 3;
          return;
        }
      }
      if (c == '\n') {
        if (!multiline) return;
        ++line_;
      }
      ++pos_;
    }
  }

  void Step() {
    const char c = text_[pos_];
    if (c == ' ' || c == '\t') {
      ++pos_;
      return;
    }
    const bool statement_start = statement_start_;
    statement_start_ = false;
    if (c == '"' || c == '\'') {
      const bool multiline = Peek(1) == c && Peek(2) == c;
      pos_ += multiline ? 3 : 1;
      SkipString(c, multiline);
      Part();
      return;
    }
    if (IsBareKeyChar(c)) {
      while (pos_ < text_.size() && IsBareKeyChar(text_[pos_])) ++pos_;
      Part();
      return;
    }
    ++pos_;
    const Chain chain = chain_;
    chain_ = Chain::kNone;
    switch (c) {
      case '.':
        if (chain == Chain::kAfterPart) chain_ = Chain::kAfterDot;
        return;
      case '=':
        if (chain == Chain::kAfterPart) key_parts_ = parts_;
        return;
      case '#':
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        return;
      case '\n':
        ++line_;
        EndHeader(chain);
        if (open_.empty()) {
          statement_start_ = true;
          key_parts_ = 0;
        }
        return;
      case '[':
        if (statement_start && open_.empty()) {
          // A table header, [a.b] or [[a.b]]: its parts are the depth of what follows it.
          in_header_ = true;
          header_parts_ = 0;
          if (Peek(0) == '[') ++pos_;
          return;
        }
        Open();
        return;
      case '{':
        Open();
        return;
      case ']':
        if (in_header_) {
          EndHeader(chain);
          if (Peek(0) == ']') ++pos_;
          return;
        }
        if (!open_.empty()) open_.pop_back();
        return;
      case '}':
        if (!open_.empty()) open_.pop_back();
        return;
      case ',':
        key_parts_ = 0;
        return;
      default:
        return;
    }
  }

  void Open() {
    open_.push_back(Base() + key_parts_);
    key_parts_ = 0;
  }

  void EndHeader(Chain chain) {
    if (!in_header_) return;
    in_header_ = false;
    header_parts_ = chain == Chain::kNone ? 0 : parts_;
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool found_ = false;
  bool statement_start_ = true;
  bool in_header_ = false;
  std::size_t header_parts_ = 0;
  // For each array or inline table open around the scan, the depth of a key inside it.
  std::vector<std::size_t> open_;
  std::size_t parts_ = 0;
  Chain chain_ = Chain::kNone;
  // The parts of the key before the last "=" of the innermost open level.
  std::size_t key_parts_ = 0;
};

}  // namespace

std::optional<std::size_t> LineOfTooDeepKey(std::string_view text, std::size_t limit) {
  return KeyDepthScanner(text, limit).Run();
}

}  // namespace rex
