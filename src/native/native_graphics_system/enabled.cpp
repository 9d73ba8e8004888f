// Whether the native renderer is used, and where its shader cache file is.
#include <fstream>
#include <mutex>
#include <system_error>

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

// The file's last-write time when it is a complete native shader cache file.
std::optional<fs::file_time_type> ValidCacheTime(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;
  std::uint8_t header[kShaderCacheHeaderSize];
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) return std::nullopt;
  if (!HasShaderCacheMagic(header, sizeof(header))) return std::nullopt;
  // The entries and the code must be in the file, or the renderer would find no shader.
  const std::uint64_t needed = ShaderCacheCompleteSize(header);
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < needed) return std::nullopt;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

bool ComputeEnabled() {
  if (!native_render.load()) return false;
  const fs::path executable_folder = rex::filesystem::GetExecutableFolder();
  std::error_code ec;
  fs::path current_folder = fs::current_path(ec);
  if (ec) current_folder.clear();
  bool found = FindNativeShaderCache(executable_folder).has_value();
  if (!found && !current_folder.empty()) {
    const bool same = fs::equivalent(current_folder, executable_folder, ec);
    if (ec || !same) found = FindNativeShaderCache(current_folder).has_value();
  }
  if (found) {
    PrepareGpuDiagnostics();
    return true;
  }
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

std::optional<fs::path> FindNativeShaderCache(const fs::path& folder) {
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (const fs::path& candidate :
       {ShaderCachePathNative(folder), ShaderCachePathShareable(folder)}) {
    const std::optional<fs::file_time_type> time = ValidCacheTime(candidate);
    if (!time) continue;
    if (!best || *time > best_time) {
      best = candidate;
      best_time = *time;
    }
  }
  return best;
}

bool Enabled() {
  static const bool enabled = ComputeEnabled();
  return enabled;
}

}  // namespace tw::native
