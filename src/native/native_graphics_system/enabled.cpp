// Whether the native renderer is used, and where its shader cache file is.
#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "../native_graphics_system.h"
#include "../native_renderer.h"
#include "../native_renderer/renderer_settings.h"
#include "../native_renderer/shader_cache.h"
#include "graphics_settings.h"
#include "rex/core_log.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;

// Both atomics back a setting entry made just below. Only native_render decides the renderer, and
// it is read a single time, when Enabled() is first called.
std::atomic<bool> native_render{false};
std::atomic<std::int32_t> thread_dump_at{0};

rex::cvar::FlagRegistrar native_render_registrar(MakeBoolSettingEntry(
    "tw_native_render",
    "EXPERIMENTAL: render through the native D3D12 renderer instead of the Xenos GPU emulator "
    "(milestone 0: test pattern only). Off = the default emulated path, byte for byte",
    native_render));
rex::cvar::FlagRegistrar thread_dump_at_registrar(MakeInt32SettingEntry(
    "tw_native_thread_dump_at",
    "Native renderer diagnostics: N seconds after boot log every guest thread's guest stack once "
    "(0 = off)",
    thread_dump_at));

constexpr char kCacheFileName[] = "tw_native_shaders.bin";

// What a candidate path holds, and when it is complete, its last-write time.
struct CandidateCheck {
  enum class State { kAbsent, kDefective, kComplete } state = State::kAbsent;
  DefectiveShaderCache defect;
  fs::file_time_type time{};
};

// The result is made worse or better step by step: it starts as absent, turns to defective and
// unreadable as soon as something is there, and each later return leaves the most exact defect
// known so far. Only the last step makes it complete, so a new check must come before that step
// and return early on failure.
CandidateCheck CheckCandidate(const fs::path& path) {
  CandidateCheck check;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A directory with the cache file's name counts as absent, so it is never reported as a
  // defective file.
  if (!fs::exists(status) || fs::is_directory(status)) return check;
  check.state = CandidateCheck::State::kDefective;
  check.defect = {path, ShaderCacheDefect::kUnreadable, 0, 0};
  // Opening a pipe would wait for something to write into it.
  if (ec || !fs::is_regular_file(status)) return check;
  std::ifstream in(path, std::ios::binary);
  if (!in) return check;
  std::uint8_t header[kShaderCacheHeaderSize];
  in.read(reinterpret_cast<char*>(header), sizeof(header));
  // A file shorter than the header ends the read early and leaves the rest of the array unset, so
  // the number of bytes really read goes along to the check.
  const auto read = static_cast<std::uint64_t>(in.gcount());
  if (!HasShaderCacheMagic(header, read)) {
    check.defect.defect = ShaderCacheDefect::kBadHeader;
    return check;
  }
  // The entries and the code must be in the file, or the renderer would find no shader.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return check;
  check.defect.size = size;
  check.defect.needed = ShaderCacheCompleteSize(header);
  // With 5000 bytes needed, a file of 4096 is truncated and is later reported as "4096 of 5000
  // bytes". A file larger than needed passes.
  if (size < check.defect.needed) {
    check.defect.defect = ShaderCacheDefect::kTruncated;
    return check;
  }
  // FindNativeShaderCache compares these times. A whole file whose time cannot be read stays
  // defective, still marked unreadable from above.
  check.time = fs::last_write_time(path, ec);
  if (ec) return check;
  check.state = CandidateCheck::State::kComplete;
  return check;
}

// Each text finishes the sentence "its shader cache ..." in ComputeEnabled's error, so it starts
// with the path and has no full stop.
std::string DefectText(const DefectiveShaderCache& file) {
  const std::string path = rex::PathToUtf8(file.path);
  switch (file.defect) {
    case ShaderCacheDefect::kBadHeader:
      return path + " has a bad header";
    case ShaderCacheDefect::kTruncated:
      return fmt::format("{} is truncated ({} of {} bytes)", path, file.size, file.needed);
    case ShaderCacheDefect::kUnreadable:
      break;
  }
  return path + " cannot be read";
}

bool ComputeEnabled() {
  if (!native_render.load()) return false;
  const std::vector<fs::path> folders = ShaderCacheFolders();
  for (const fs::path& folder : folders) {
    // The first folder with a complete file settles it. A newer file in a later folder does not
    // matter, since times are compared only within one folder.
    if (FindNativeShaderCache(folder)) {
      PrepareGpuDiagnostics();
      return true;
    }
  }
  // A file that is there is named with what is wrong with it; only without one is it missing.
  std::string defects;
  for (const fs::path& folder : folders) {
    for (const DefectiveShaderCache& file : DefectiveShaderCaches(folder)) {
      // Two defective files read as "A has a bad header and B cannot be read".
      defects += (defects.empty() ? "" : " and ") + DefectText(file);
    }
  }
  if (!defects.empty()) {
    rex::corelog::Error(
        "Native renderer requested (tw_native_render) but its shader cache {}; using the "
        "emulated renderer. Reinstall from the release zip to get the native renderer.",
        defects);
    return false;
  }
  // The list always holds the executable's folder first, so front() is valid. The message names
  // only that folder's two paths, even when the current folder was searched as well.
  const fs::path& executable_folder = folders.front();
  rex::corelog::Error(
      "Native renderer requested (tw_native_render) but its shader cache is missing ({} and {}); "
      "using the emulated renderer. Reinstall from the release zip to get the native renderer.",
      rex::PathToUtf8(ShaderCachePathNative(executable_folder)),
      rex::PathToUtf8(ShaderCachePathShareable(executable_folder)));
  return false;
}

}  // namespace

std::atomic<std::int32_t>& ThreadDumpAtSetting() { return thread_dump_at; }

fs::path ShaderCachePathNative(const fs::path& folder) {
  return folder / "native" / kCacheFileName;
}

fs::path ShaderCachePathShareable(const fs::path& folder) {
  return folder / "userdata" / "cache" / "shaders" / "shareable" / kCacheFileName;
}

std::vector<fs::path> ShaderCacheFolders() {
  std::vector<fs::path> folders = {rex::filesystem::GetExecutableFolder()};
  std::error_code ec;
  const fs::path current_folder = fs::current_path(ec);
  // Without a usable current folder the search is limited to the executable's folder; this is not
  // an error.
  if (ec || current_folder.empty()) return folders;
  // A failed comparison counts as another folder.
  const bool same = fs::equivalent(current_folder, folders.front(), ec);
  // Adding the same folder twice would name each of its defective files twice in the error
  // message.
  if (ec || !same) folders.push_back(current_folder);
  return folders;
}

std::optional<fs::path> FindNativeShaderCache(const fs::path& folder) {
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (const fs::path& candidate :
       {ShaderCachePathNative(folder), ShaderCachePathShareable(folder)}) {
    const CandidateCheck check = CheckCandidate(candidate);
    if (check.state != CandidateCheck::State::kComplete) continue;
    // The newest complete file wins. The comparison is strict, so with equal times the earlier
    // candidate, the one under "native", is kept.
    if (!best || check.time > best_time) {
      best = candidate;
      best_time = check.time;
    }
  }
  return best;
}

// Checks the files on disk again instead of reusing what FindNativeShaderCache saw. Absent and
// complete files are left out, so an empty result does not mean that a cache was found.
std::vector<DefectiveShaderCache> DefectiveShaderCaches(const fs::path& folder) {
  std::vector<DefectiveShaderCache> defective;
  for (const fs::path& candidate :
       {ShaderCachePathNative(folder), ShaderCachePathShareable(folder)}) {
    const CandidateCheck check = CheckCandidate(candidate);
    if (check.state == CandidateCheck::State::kDefective) defective.push_back(check.defect);
  }
  return defective;
}

// The static local is initialised once, even when several threads make the first call together.
// The files are therefore checked and errors logged once per process, and later changes to the
// setting or the files do not alter the answer.
bool Enabled() {
  static const bool enabled = ComputeEnabled();
  return enabled;
}

}  // namespace tw::native
