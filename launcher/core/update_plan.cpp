/*
 * Turns an archive's entry list into an ordered install plan without touching the disk. The names
 * are first checked and turned into staging paths, then the folder that holds the release is
 * found, and the programs, the release folders and the launcher are looked up beneath it. The
 * staged paths run parallel to the entries, so one index serves both lists, and a planned file
 * keeps that index to lead back to its entry. Matching ignores ASCII case, while program names and
 * folder prefixes take the spelling fixed in the code.
 */
#include "core/update_plan.h"

#include <set>
#include <string_view>

#include "core/archive_paths.h"
#include "core/shader_share.h"

namespace launcher {
namespace {

// Installed in this order, before the folders; the launcher comes after
// everything else, so that a failure leaves the previous launcher, which
// still offers this release. Settings files are never taken from the archive.
constexpr const char* kProgramFiles[] = {
    "tarnwell.exe",
    "rexruntimerd.dll",
    "rexgpu-xenosrd.dll",
    "TracyClientrd.dll",
    "amd_fidelityfx_dx12drel.dll",
    "tarnwell_usa.exe",
    "gamecontrollerdb.txt",
    "README.txt",
    // The sharing address of the release's build travels with its programs.
    kShareEndpointFile,
};

// A planned folder keeps a pointer to its row, so this table must outlive the plans. The last
// field is null for the required folders, since their failed copy is not passed over.
constexpr ReleaseFolder kReleaseFolders[] = {
    {"prompts", "prompts", true, nullptr},
    {"textures", "textures", true, nullptr},
    {"native", "native", false, "native copy FAILED (continuing): "},
    {"userdata/cache/shaders/shareable", "cache/shaders/shareable", false,
     "shareable cache copy FAILED (continuing): "},
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes outside A to Z must be equal, so accented letters that differ in case do not match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The rest of `path` after the folder `prefix` ("a/b"), or nothing when the
// path does not lie beneath it; the folder itself gives "".
std::optional<std::string_view> Beneath(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size() ||
      !EqualsIgnoringAsciiCase(path.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  if (path.size() == prefix.size()) return std::string_view();
  // Without this test "texturesold/a" would count as lying beneath "textures".
  if (path[prefix.size()] != '/') return std::nullopt;
  return path.substr(prefix.size() + 1);
}

// The rest of `path` after the archive root ("" or "Name/"), or nothing when
// the path lies outside it.
std::optional<std::string_view> InRoot(std::string_view path, std::string_view root) {
  // A root that is not empty ends in its slash, so the match cannot stop in the middle of a folder
  // name; an empty root takes the path whole.
  if (path.size() < root.size() || !EqualsIgnoringAsciiCase(path.substr(0, root.size()), root)) {
    return std::nullopt;
  }
  return path.substr(root.size());
}

// UTF-16 units of the UTF-8 text: one per sequence, two for those beyond the
// Basic Multilingual Plane.
std::size_t Utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (0x80 to 0xBF) add nothing, and a four-byte lead passes both tests: C3 A9
    // gives 1 unit, F0 9F 98 80 gives 2, its surrogate pair.
    if (byte < 0x80 || byte >= 0xC0) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

bool HasOverlongComponent(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // The limit holds for one component, not the path: two names of 200 units joined by a slash
    // pass.
    if (Utf16Units(path.substr(start, end - start)) > kMaxNameUnits) return true;
    start = end + 1;
  }
  return false;
}

UpdateRefusal NameRefusal(UpdateRefusalKind kind, const std::string& name) {
  UpdateRefusal refusal;
  refusal.kind = kind;
  refusal.name = name;
  return refusal;
}

// Two passes, so that a launcher at the top wins even when a folder's copy comes earlier in the
// archive. The second pass wants exactly one slash: "Rel/PlayTarnwell.exe" gives "Rel/", while
// "a/b/PlayTarnwell.exe" is passed over. The slash stays in the result because InRoot relies on
// it.
std::string FindRoot(const std::vector<ZipEntry>& entries, const std::vector<std::string>& staged) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].is_directory && EqualsIgnoringAsciiCase(staged[i], kLauncherProgramName)) {
      return {};
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = staged[i];
    const std::size_t slash = path.find('/');
    if (entries[i].is_directory || slash == std::string::npos ||
        path.find('/', slash + 1) != std::string::npos) {
      continue;
    }
    if (EqualsIgnoringAsciiCase(std::string_view(path).substr(slash + 1), kLauncherProgramName)) {
      return path.substr(0, slash + 1);
    }
  }
  return {};
}

// Adds `path` and its parents that are not yet listed, parents first.
void AddFolderWithParents(const std::string& path, std::set<std::string>& seen,
                          std::vector<std::string>& folders) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    // For "cache/shaders/shareable" the passes give "cache", "cache/shaders" and, once find
    // returns npos, the whole path.
    const std::string folder = path.substr(0, end);
    if (seen.insert(folder).second) folders.push_back(folder);
  }
}

void PlanFolder(const std::vector<ZipEntry>& entries, const std::vector<std::string>& staged,
                const std::string& root, const ReleaseFolder& release, UpdatePlan& plan) {
  PlannedFolder planned{&release, {}, {}};
  std::set<std::string> seen;
  bool present = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::optional<std::string_view> in_root = InRoot(staged[i], root);
    if (!in_root) continue;
    const std::optional<std::string_view> rest = Beneath(*in_root, release.relative);
    if (!rest) continue;
    // The first match may be the folder's own entry or a file deep inside it, as archives need not
    // list their folders. A release folder without a match leaves no trace in the plan.
    if (!present) {
      AddFolderWithParents(release.relative, seen, planned.folders);
      present = true;
    }
    if (rest->empty()) continue;
    // "TEXTURES/Sky.dds" becomes "textures/Sky.dds": the prefix comes from the table, the rest
    // keeps the archive's spelling.
    const std::string relative = std::string(release.relative) + "/" + std::string(*rest);
    if (entries[i].is_directory) {
      AddFolderWithParents(relative, seen, planned.folders);
      continue;
    }
    // `relative` holds at least the slash added above, so rfind finds one.
    AddFolderWithParents(relative.substr(0, relative.rfind('/')), seen, planned.folders);
    planned.files.push_back({i, relative, entries[i].uncompressed_size});
  }
  if (present) plan.folders.push_back(std::move(planned));
}

std::optional<PlannedFile> PlanProgram(const std::vector<ZipEntry>& entries,
                                       const std::vector<std::string>& staged,
                                       const std::string& root, const char* name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].is_directory) continue;
    const std::optional<std::string_view> in_root = InRoot(staged[i], root);
    // The first matching file in archive order is taken.
    if (in_root && EqualsIgnoringAsciiCase(*in_root, name)) {
      return PlannedFile{i, name, entries[i].uncompressed_size};
    }
  }
  return std::nullopt;
}

}  // namespace

UpdateRefusal PlanUpdate(const std::vector<ZipEntry>& entries, UpdatePlan& plan) {
  // Starts afresh, so nothing of an earlier plan survives. After a refusal the plan holds just the
  // names staged up to that entry.
  plan = UpdatePlan();
  for (const ZipEntry& entry : entries) {
    const std::optional<std::string> safe = SafeArchivePath(entry.name);
    if (!safe) return NameRefusal(UpdateRefusalKind::kUnsafeName, entry.name);
    if (HasOverlongComponent(*safe))
      return NameRefusal(UpdateRefusalKind::kNameTooLong, entry.name);
    plan.staged.push_back(*safe);
  }
  plan.root = FindRoot(entries, plan.staged);
  for (const char* name : kProgramFiles) {
    if (auto file = PlanProgram(entries, plan.staged, plan.root, name)) {
      plan.programs.push_back(*file);
    } else {
      // A missing program does not refuse the archive; it is left to the caller to judge.
      plan.missing_programs.push_back(name);
    }
  }
  for (const ReleaseFolder& folder : kReleaseFolders) {
    PlanFolder(entries, plan.staged, plan.root, folder, plan);
  }
  plan.launcher = PlanProgram(entries, plan.staged, plan.root, kLauncherProgramName);
  if (!plan.launcher) plan.missing_programs.push_back(kLauncherProgramName);
  return {};
}

// The pointers lead into `plan`: they hold as long as it lives and its lists and launcher are not
// changed.
std::vector<const PlannedFile*> PlannedFiles(const UpdatePlan& plan) {
  std::vector<const PlannedFile*> files;
  for (const PlannedFile& file : plan.programs) files.push_back(&file);
  for (const PlannedFolder& folder : plan.folders) {
    for (const PlannedFile& file : folder.files) files.push_back(&file);
  }
  if (plan.launcher) files.push_back(&*plan.launcher);
  return files;
}

}  // namespace launcher
