// The files the launcher carries as resources and writes next to itself:
// which resource goes where, and which of them a start writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace launcher {

struct ShippedFile {
  int32_t resource_id;  // RCDATA id in PlayTarnwell.exe
  std::string path;     // relative to the launcher's folder, with backslashes
};

// The 55 rows: three icon sets of 17 (ids 300 to 350), the icons' licence and
// description (351, 352), the title-logo replacement and the replacement
// folder's description (353, 354).
const std::vector<ShippedFile>& ShippedFileTable();

// The icon names of a set, in resource order.
const std::vector<std::string>& PromptIconNames();

// The part of a relative path before its last backslash.
std::string ShippedFolder(const std::string& path);

// The rows a start writes: every row of each folder that was missing before
// the pass, in table order; a folder that exists keeps what it holds.
std::vector<ShippedFile> PlanShippedFiles(
    const std::function<bool(const std::string& folder)>& folder_exists);

// RCDATA id of the optional background music (an Ogg file).
inline constexpr int32_t kMusicResourceId = 202;

}  // namespace launcher
