/*
 * Checks the table of files shipped as resources and the plan that picks which to write. The plan
 * works by folder: it asks a callback whether each folder is present and takes the table's files
 * for those that are not.
 */
#include "core/shipped_files_plan.h"

#include <gtest/gtest.h>

#include <set>

namespace launcher {
namespace {

TEST(ShippedFilesTest, TableRows) {
  const auto& table = ShippedFileTable();
  // Stops the test on a wrong size, since the fixed indexes below would read past a shorter table.
  ASSERT_EQ(table.size(), 55u);
  EXPECT_EQ(table.front().resource_id, 300);
  EXPECT_EQ(table.front().path, "prompts\\ps_fullsolid\\Circle.png");
  EXPECT_EQ(table[16].path, "prompts\\ps_fullsolid\\Triangle.png");
  EXPECT_EQ(table[17].resource_id, 317);
  EXPECT_EQ(table[17].path, "prompts\\ps_solid\\Circle.png");
  EXPECT_EQ(table[50].path, "prompts\\ps_outline\\Triangle.png");
  EXPECT_EQ(table[51].path, "prompts\\LICENSE-icons.txt");
  EXPECT_EQ(table[53].path, "textures\\6E42BC7CF738BCF0.png");
  EXPECT_EQ(table.back().resource_id, 354);
  // A set drops duplicates, so 55 entries mean that no resource id is used twice.
  std::set<int32_t> ids;
  for (const ShippedFile& file : table) ids.insert(file.resource_id);
  EXPECT_EQ(ids.size(), 55u);
  EXPECT_EQ(ShippedFolder("prompts\\ps_solid\\L1.png"), "prompts\\ps_solid");
  EXPECT_EQ(ShippedFolder("prompts\\README.txt"), "prompts");
}

TEST(ShippedFilesTest, OnlyMissingFoldersAreWritten) {
  // Runs the plan against a pretend set of present folders. The recorded calls show that each
  // folder is asked about once, not once per file, and that prompts is asked about separately from
  // its subfolders.
  const auto plan_with = [](std::set<std::string> present) {
    std::vector<std::string> looked_at;
    const auto files = PlanShippedFiles([&](const std::string& folder) {
      looked_at.push_back(folder);
      return present.count(folder) != 0;
    });
    EXPECT_EQ(looked_at, (std::vector<std::string>{"prompts\\ps_fullsolid", "prompts\\ps_solid",
                                                   "prompts\\ps_outline", "prompts", "textures"}));
    return files;
  };
  EXPECT_EQ(plan_with({}).size(), 55u);

  const auto outline_only =
      plan_with({"prompts", "prompts\\ps_fullsolid", "prompts\\ps_solid", "textures"});
  ASSERT_EQ(outline_only.size(), 17u);
  for (const ShippedFile& file : outline_only) {
    EXPECT_EQ(ShippedFolder(file.path), "prompts\\ps_outline");
  }
  // A fresh prompts folder writes the licence and the description with it,
  // though its icon sets are there.
  const auto prompts =
      plan_with({"prompts\\ps_fullsolid", "prompts\\ps_solid", "prompts\\ps_outline", "textures"});
  // Three icon sets of 17 fill rows 0 to 50, so the first file directly in prompts is row 51, with
  // id 300 + 51 = 351.
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].resource_id, 351);
  EXPECT_TRUE(plan_with({"prompts", "prompts\\ps_fullsolid", "prompts\\ps_solid",
                         "prompts\\ps_outline", "textures"})
                  .empty());
}

}  // namespace
}  // namespace launcher
