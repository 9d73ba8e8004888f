// launcher.ini: read into the process-wide map, rewritten whole from it.
#include "core/launcher_ini.h"

#include "core/text.h"
#include "process_reset.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Keeps the launcher's own settings as text in one map for the whole process. Reading parses the
// file line by line into the map, callers change entries through the reference that LauncherIni
// returns, and writing turns the map back into a file. Read before the first write: keys that
// stand in the file but not in the map are gone after the rewrite.
constexpr const char* kEol = "\r\n";
constexpr const char* kCommentLines[] = {
    "; TWLauncher persistent settings (read by launcher only \xE2\x80\x94 SDK never",
    "; touches this file, so settings survive F4 SaveConfig wipes).",
};

LauncherIniMap g_ini;
const tarnwell::ProcessStateReset reset_ini([] { g_ini.clear(); });

// Splits at the first '=', so a value may hold more of them: "  Path = a=b " gives "path" and
// "a=b". Blank lines, comments, section heads and lines without '=' add nothing.
void ParseLine(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  if (start == line.size()) return;
  const char first = line[start];
  if (first == '#' || first == ';' || first == '[') return;
  const std::size_t equals = line.find('=', start);
  if (equals == std::string_view::npos) return;

  std::size_t key_end = equals;
  while (key_end > start && (line[key_end - 1] == ' ' || line[key_end - 1] == '\t')) --key_end;
  std::string key(line.substr(start, key_end - start));
  // Only ASCII letters are folded; lookups must use lower-case keys.
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  std::size_t value_start = equals + 1;
  while (value_start < line.size() && (line[value_start] == ' ' || line[value_start] == '\t')) {
    ++value_start;
  }
  std::size_t value_end = line.size();
  while (value_end > value_start && IsBlank(line[value_end - 1])) --value_end;
  // Assignment lets the last of several equal keys win.
  g_ini[key] = std::string(line.substr(value_start, value_end - value_start));
}

}  // namespace

LauncherIniMap& LauncherIni() { return g_ini; }

FileReadResult ReadLauncherIni(const fs::path& path) {
  g_ini.clear();
  std::string bytes;
  const FileReadResult result = ReadFileBytes(path, bytes);
  if (result != FileReadResult::Loaded) return result;
  for (const FileLine& line : SplitLines(TextFileToUtf8(bytes))) ParseLine(line.text);
  return FileReadResult::Loaded;
}

bool WriteLauncherIni(const fs::path& path) {
  // A file that is there but could not be read may hold keys the map lacks.
  std::string previous;
  const FileReadResult read = ReadFileBytes(path, previous);
  // Missing is let through, so the first save can create the file.
  if (read != FileReadResult::Loaded && read != FileReadResult::Missing) return false;
  // Windows refuses to rename over a read-only file; Wine replaces it and
  // drops the mark, so the check is made here for both.
  if (IsReadOnlyFile(path)) return false;
  std::string out;
  for (const char* comment : kCommentLines) out += std::string(comment) + kEol;
  // std::map iterates in key order, so the file comes out sorted, and comments a user added are
  // not kept.
  for (const auto& [key, value] : g_ini) out += key + " = " + value + kEol;
  return WriteFileAtomically(path, out);
}

bool IsPromptStyle(std::string_view text) {
  return text == "keyboard" || text == "xbox" || text == "ps_fullsolid" || text == "ps_solid" ||
         text == "ps_outline";
}

std::string ResolvePromptStyle() {
  const auto style = g_ini.find("launcher_prompt_style");
  // A style that is present but unknown gives "keyboard" without asking the older key.
  if (style != g_ini.end()) return IsPromptStyle(style->second) ? style->second : "keyboard";
  const auto older = g_ini.find("launcher_key_prompts");
  if (older != g_ini.end() && older->second == "off") return "xbox";
  return "keyboard";
}

}  // namespace launcher
