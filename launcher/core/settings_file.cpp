// Whole-file reads, crash-safe replacement and line splitting of the
// launcher's settings files.
#include "core/settings_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace launcher {

namespace fs = std::filesystem;

FileReadResult ReadFileBytes(const fs::path& path, std::string& bytes) {
  bytes.clear();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return FileReadResult::Missing;
  if (error || status.type() == fs::file_type::directory) return FileReadResult::Unreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileReadResult::Unreadable;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    bytes.clear();
    return FileReadResult::Unreadable;
  }
  return FileReadResult::Loaded;
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<FileLine> SplitLines(const std::string& bytes) {
  std::vector<FileLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back({bytes.substr(start), ""});
      break;
    }
    std::size_t text_end = newline;
    std::string end = "\n";
    if (text_end > start && bytes[text_end - 1] == '\r') {
      --text_end;
      end = "\r\n";
    }
    lines.push_back({bytes.substr(start, text_end - start), end});
    start = newline + 1;
  }
  return lines;
}

}  // namespace launcher
