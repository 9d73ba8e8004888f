// The fuzzers link the renderer's sources without the runtime library: log lines go nowhere and
// there is no executable folder to search.
#include "native_graphics_system.h"
#include "rex/filesystem.h"
#include "rex/logging.h"

namespace rex {

LogCategoryId RegisterLogCategory(std::string_view) { return 0; }
spdlog::logger* GetLoggerRaw(LogCategoryId) { return nullptr; }
void FlushLogging() {}

namespace filesystem {
std::filesystem::path GetExecutableFolder() { return {}; }
}  // namespace filesystem

}  // namespace rex

namespace tw::native {

std::filesystem::path ShaderCachePathNative(const std::filesystem::path& folder) { return folder; }
std::filesystem::path ShaderCachePathShareable(const std::filesystem::path& folder) {
  return folder;
}
std::vector<std::filesystem::path> ShaderCacheFolders() { return {{}}; }
std::optional<std::filesystem::path> FindNativeShaderCache(const std::filesystem::path&) {
  return std::nullopt;
}
std::vector<DefectiveShaderCache> DefectiveShaderCaches(const std::filesystem::path&) { return {}; }

}  // namespace tw::native
