/*
 * Checks which program is chosen for a game folder and how its launch is described: command line,
 * working folder and environment. The choice depends on the size of assets/default.xex and on
 * whether tarnwell_usa.exe exists, so the tests build small folders with just those. The plan is
 * only compared, and no program is started.
 */
#include "core/game_launch_plan.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBytes;

enum class Thing { None, File, Folder };

// Sets the size without writing contents, enough for a choice made by size. None creates nothing,
// not even the parent folder.
void Make(const fs::path& path, Thing thing, std::uintmax_t size = 0) {
  if (thing == Thing::Folder) fs::create_directories(path);
  if (thing == Thing::File) {
    fs::create_directories(path.parent_path());
    WriteBytes(path, "");
    fs::resize_file(path, size);
  }
}

TEST(ChooseGameProgramTest, PicksTheUsaProgramOnlyForTheUsaData) {
  struct Case {
    Thing xex;
    std::uintmax_t size;
    Thing usa_program;
    const char* expected;
  };
  // The USA program needs both an exact size match, one byte more being refused, and an existing
  // path of its name, even if that is a folder.
  const Case cases[] = {
      {Thing::File, kUsaXexSize, Thing::File, "tarnwell_usa.exe"},
      {Thing::File, kUsaXexSize, Thing::None, "tarnwell.exe"},
      {Thing::File, kUsaXexSize, Thing::Folder, "tarnwell_usa.exe"},  // then fails to start
      {Thing::File, kUsaXexSize + 1, Thing::File, "tarnwell.exe"},
      {Thing::File, 10113024, Thing::File, "tarnwell.exe"},  // the European release
      {Thing::File, 0, Thing::File, "tarnwell.exe"},
      {Thing::Folder, 0, Thing::File, "tarnwell.exe"},
      {Thing::None, 0, Thing::File, "tarnwell.exe"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's files out of the next.
    TempFolder folder;
    Make(folder.path() / "assets" / "default.xex", c.xex, c.size);
    Make(folder.path() / "tarnwell_usa.exe", c.usa_program);
    EXPECT_EQ(ChooseGameProgram(folder.path()), folder.path() / c.expected)
        << "xex size " << c.size;
  }
}

TEST(PlanGameLaunchTest, CommandLineWorkingFolderAndOverlaySwitch) {
  TempFolder folder;
  const GameLaunchPlan plan = PlanGameLaunch(folder.path(), {});
  EXPECT_EQ(plan.program, folder.path() / "tarnwell.exe");
  EXPECT_EQ(plan.command_line,
            "\"" + (folder.path() / "tarnwell.exe").string() + "\" --game_data_root assets");
  EXPECT_EQ(plan.working_dir, folder.path());
  EXPECT_TRUE(plan.environment.empty());

  // Just the exact text "off" sets the variable; other case, a trailing space or an empty value
  // leave the environment empty.
  for (const char* value : {"on", "Off", "off ", ""}) {
    EXPECT_TRUE(
        PlanGameLaunch(folder.path(), {{"launcher_steam_overlay", value}}).environment.empty())
        << value;
  }
  const auto off = PlanGameLaunch(folder.path(), {{"launcher_steam_overlay", "off"}}).environment;
  // Stops the test here if the list is empty, as off[0] would then be out of range.
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].first, "SteamNoOverlayUIDrawing");
  EXPECT_EQ(off[0].second, "1");
}

}  // namespace
}  // namespace launcher
