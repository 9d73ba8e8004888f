// The table of shipped files and the rule of which ones a start writes.
#include "core/shipped_files_plan.h"

#include <algorithm>
#include <string>

namespace launcher {

namespace {

constexpr int32_t kFirstIconId = 300;
constexpr const char* kIconSets[] = {"prompts\\ps_fullsolid", "prompts\\ps_solid",
                                     "prompts\\ps_outline"};

// The ids follow from position alone: "Cross", third in the second set, gets 300 + 17 + 2 = 319.
// The three sets end at 350, right before the fixed ids below.
std::vector<ShippedFile> BuildTable() {
  std::vector<ShippedFile> table;
  int32_t id = kFirstIconId;
  for (const char* set : kIconSets) {
    for (const std::string& name : PromptIconNames()) {
      table.push_back({id++, std::string(set) + "\\" + name + ".png"});
    }
  }
  table.push_back({351, "prompts\\LICENSE-icons.txt"});
  table.push_back({352, "prompts\\README.txt"});
  table.push_back({353, "textures\\6E42BC7CF738BCF0.png"});
  table.push_back({354, "textures\\README.txt"});
  return table;
}

}  // namespace

// Order and count are tied to the resource ids: moving a name points rows at other images, and an
// eighteenth name would run the icon ids up to 353, into the fixed ones.
const std::vector<std::string>& PromptIconNames() {
  static const std::vector<std::string> names = {"Circle",
                                                 "Create",
                                                 "Cross",
                                                 "L1",
                                                 "L2",
                                                 "Left Stick All",
                                                 "Left Stick Click",
                                                 "Left Stick Left-Right",
                                                 "Options",
                                                 "R1",
                                                 "R2",
                                                 "Right Stick Click",
                                                 "Right Stick Left-Right",
                                                 "Right Stick Up-Down",
                                                 "Right Stick",
                                                 "Square",
                                                 "Triangle"};
  return names;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<ShippedFile>& ShippedFileTable() {
  static const std::vector<ShippedFile> table = BuildTable();
  return table;
}

std::string ShippedFolder(const std::string& path) {
  // "textures\README.txt" gives "textures"; a path without a backslash gives an empty string.
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<ShippedFile> PlanShippedFiles(
    const std::function<bool(const std::string& folder)>& folder_exists) {
  // Each folder is looked at once, before anything is created.
  std::vector<std::string> missing;
  // Rows sharing a folder lead to one check, five in all. Creating "prompts\ps_fullsolid" also
  // creates "prompts", so a check made between writes would find that one present and lose its two
  // text files.
  std::vector<std::string> seen;
  for (const ShippedFile& file : ShippedFileTable()) {
    const std::string folder = ShippedFolder(file.path);
    if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
    seen.push_back(folder);
    if (!folder_exists(folder)) missing.push_back(folder);
  }
  std::vector<ShippedFile> plan;
  for (const std::string& folder : missing) {
    for (const ShippedFile& file : ShippedFileTable()) {
      // Folders must match exactly, so a parent does not cover its subfolders: if only "prompts"
      // counts as missing, the plan holds rows 351 and 352 and no icons. With nothing missing, it
      // is empty.
      if (ShippedFolder(file.path) == folder) plan.push_back(file);
    }
  }
  return plan;
}

}  // namespace launcher
