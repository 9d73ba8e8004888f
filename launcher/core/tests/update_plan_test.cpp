/*
 * Runs PlanUpdate over archive listings built in memory, with no real archive. The tests follow
 * its work: finding the folder that holds the release, choosing and ordering the files below it,
 * and refusing names that cannot be written. Each call returns a refusal, of kind kNone when the
 * plan can be used, and fills the plan passed to it.
 */
#include "core/update_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

ZipEntry File(const std::string& name, uint64_t size = 1) {
  ZipEntry entry;
  entry.name = name;
  entry.uncompressed_size = size;
  return entry;
}

ZipEntry Folder(const std::string& name) {
  ZipEntry entry;
  entry.name = name;
  entry.is_directory = true;
  return entry;
}

// Flattens the planned files to their relative paths, so that one comparison checks both which
// files were chosen and their order.
std::vector<std::string> Relatives(const std::vector<const PlannedFile*>& files) {
  std::vector<std::string> names;
  for (const PlannedFile* file : files) names.push_back(file->relative);
  return names;
}

TEST(PlanUpdateTest, FindsTheFolderThatHoldsTheRelease) {
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    std::string root;
  };
  // A launcher at the top wins even when one in a folder comes first in the archive. The last two
  // cases find no launcher at either level, and the plan is still accepted, with an empty root.
  const Case cases[] = {
      {"at the top", {File("x/PlayTarnwell.exe"), File("PlayTarnwell.exe")}, ""},
      {"in one folder",
       {File("notes.txt"), File("TWRecomp-v2.1/PlayTarnwell.exe")},
       "TWRecomp-v2.1/"},
      {"the first folder in archive order",
       {File("b/PlayTarnwell.exe"), File("a/PlayTarnwell.exe")},
       "b/"},
      {"in another case", {File("twrecomp/playtarnwell.EXE")}, "twrecomp/"},
      {"two levels down is not a root", {File("a/b/PlayTarnwell.exe")}, ""},
      {"a folder entry of that name is not the launcher", {Folder("a/PlayTarnwell.exe/")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UpdatePlan plan;
    ASSERT_EQ(PlanUpdate(c.entries, plan).kind, UpdateRefusalKind::kNone);
    EXPECT_EQ(plan.root, c.root);
  }
}

TEST(PlanUpdateTest, PlansTheReleasesFilesInInstallOrder) {
  // The launcher comes first here but last in the plan. The two settings files, extra.txt,
  // profile.dat and the file outside R/ must not appear among the planned files at all.
  const std::vector<ZipEntry> entries = {
      File("R/PlayTarnwell.exe", 50),
      File("R/README.TXT", 10),
      File("R/tarnwell.exe", 20),
      File("R/tarnwell.toml"),
      File("R/launcher.ini"),
      File("R/extra.txt"),
      File("R/shader_share_webhook.txt"),
      Folder("R/Prompts/empty/"),
      File("R/textures/sub/b.png", 30),
      File("R/userdata/cache/shaders/shareable/s.xsh", 40),
      File("R/userdata/profile.dat"),
      File("outside/textures/c.png"),
  };
  UpdatePlan plan;
  ASSERT_EQ(PlanUpdate(entries, plan).kind, UpdateRefusalKind::kNone);
  EXPECT_EQ(plan.root, "R/");
  EXPECT_EQ(Relatives(PlannedFiles(plan)),
            (std::vector<std::string>{
                "tarnwell.exe", "README.txt", "shader_share_webhook.txt", "textures/sub/b.png",
                "userdata/cache/shaders/shareable/s.xsh", "PlayTarnwell.exe"}));
  // Index 1 is the readme: its relative path has the plan's spelling, README.txt, while the staged
  // name reached through its entry index keeps the archive's, README.TXT, with the root in front.
  EXPECT_EQ(PlannedFiles(plan)[0]->size, 20u);
  EXPECT_EQ(plan.staged[PlannedFiles(plan)[1]->entry], "R/README.TXT");
  // Programs absent from the archive are listed for the caller and do not make PlanUpdate refuse.
  EXPECT_EQ(plan.missing_programs,
            (std::vector<std::string>{"rexruntimerd.dll", "rexgpu-xenosrd.dll", "TracyClientrd.dll",
                                      "amd_fidelityfx_dx12drel.dll", "tarnwell_usa.exe",
                                      "gamecontrollerdb.txt"}));
  // Parents stand before their children, so the folders can be created in list order. The first
  // group comes from a folder entry alone: it has no files, and "Prompts" takes the plan's
  // lower-case spelling.
  ASSERT_EQ(plan.folders.size(), 3u);
  EXPECT_EQ(plan.folders[0].folders, (std::vector<std::string>{"prompts", "prompts/empty"}));
  EXPECT_TRUE(plan.folders[0].files.empty());
  EXPECT_EQ(plan.folders[1].folders, (std::vector<std::string>{"textures", "textures/sub"}));
  EXPECT_EQ(plan.folders[2].folders,
            (std::vector<std::string>{"userdata", "userdata/cache", "userdata/cache/shaders",
                                      "userdata/cache/shaders/shareable"}));
  EXPECT_FALSE(plan.folders[2].folder->required);
}

TEST(PlanUpdateTest, RefusesNamesThatCannotBeWritten) {
  struct Case {
    const char* label;
    std::string name;
    UpdateRefusalKind kind;
  };
  // Lengths are counted in UTF-16 units, not bytes: 127 of these make 254 units, which pass
  // although they take 508 bytes of UTF-8, and one more makes 256, which is refused.
  const std::string smile = "\xF0\x9F\x99\x82";  // two UTF-16 units
  std::string smiles_127;
  for (int i = 0; i < 127; ++i) smiles_127 += smile;
  // Six names of 199 letters, a to f, with their slashes: 8 + 6 * 200 + 6 = 1,214 characters. It
  // passes because the limit is for each name in the path, not for the whole.
  std::string long_path = "textures";
  for (char c = 'a'; c < 'g'; ++c) long_path += "/" + std::string(199, c);
  long_path += "/f.png";
  const Case cases[] = {
      {"a parent component", "textures/../../x.png", UpdateRefusalKind::kUnsafeName},
      {"a drive letter", "C:x.png", UpdateRefusalKind::kUnsafeName},
      {"a device", "prompts/aux.png", UpdateRefusalKind::kUnsafeName},
      {"255 units", "textures/" + std::string(255, 'a'), UpdateRefusalKind::kNone},
      {"256 units", "textures/" + std::string(256, 'a'), UpdateRefusalKind::kNameTooLong},
      {"254 units beyond the plane", "textures/" + smiles_127, UpdateRefusalKind::kNone},
      {"256 units beyond the plane", "textures/" + smiles_127 + smile,
       UpdateRefusalKind::kNameTooLong},
      {"1,214 characters in names of 199", long_path, UpdateRefusalKind::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UpdatePlan plan;
    // The launcher at the top makes the root empty, so the name under test is judged exactly as
    // written.
    const UpdateRefusal refusal = PlanUpdate({File("PlayTarnwell.exe"), File(c.name)}, plan);
    EXPECT_EQ(refusal.kind, c.kind);
    if (c.kind != UpdateRefusalKind::kNone) {
      EXPECT_EQ(refusal.name, c.name);
    }
  }
}

}  // namespace
}  // namespace launcher
