/*
 * Drives the game data install end to end: a test builds a disc image in a scratch folder, passes
 * it to the installer through Install, and compares the resulting tree, the error text and the
 * progress counters with what the image held. Images come from whole file trees or, where the tree
 * writer is too well behaved, from directory tables encoded by hand. Resume tests install twice
 * into one folder and change its files, or the image, in between. Failures that need other rights
 * or another mount run in a forked child, which sends the error text back through a pipe.
 */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "installer_test_support.h"
#include "tarnwell_iso_installer.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using tw::disc::DirectoryEntry;
using tw::disc::DiscImageBuilder;
using tw::disc::RawEntry;
using tw::disc::TreeFile;

constexpr std::uint64_t kMiB = 1024 * 1024;
// The sector the first Add on a new DiscImageBuilder returns, which SaveRoot checks. Tests use it
// to write entries before the builder exists.
constexpr std::uint32_t kDataSector = 34;

// What one install left behind. The counters are filled on failure too, so a test can tell a
// refusal before any copying (done is 0) from a copy that stopped midway.
struct InstallResult {
  bool ok = false;
  std::string error;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// Both counters start at zero for each call and are read after the installer has returned, so a
// resumed install reports its own progress and not the sum of two attempts.
InstallResult Install(const fs::path& image, const fs::path& destination) {
  InstallResult result;
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  result.ok = InstallGameDataFromIso(image, destination, &done, &total, result.error);
  result.done = done.load();
  result.total = total.load();
  return result;
}

// Keys are paths relative to the folder with forward slashes, so they compare directly with the
// paths an image was built from. Folders have no key of their own: an empty folder left behind
// goes unnoticed here and needs its own check. A symbolic link to a file is listed like the file,
// so link tests must look at the link itself as well.
std::map<std::string, std::vector<std::uint8_t>> ReadTree(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).generic_string()] = ReadFile(entry.path());
    }
  }
  return files;
}

class ExtractionTest : public ScratchTest {
 protected:
  // A root table holding default.xex and the given entries, for names the
  // tree writer would not produce; sector 34 holds four bytes of data.
  fs::path SaveRoot(std::vector<DirectoryEntry> extra) {
    DiscImageBuilder builder;
    // This Add has to come first: callers have already put kDataSector into their entries, and
    // anything added earlier would move the four bytes to another sector.
    EXPECT_EQ(builder.Add(Bytes("data")), kDataSector);
    const auto xex = XexBytes(4096);
    // A real default.xex goes in with the entries under test, so that an install cannot be refused
    // merely for lacking one. A caller that passes a name equal to it but for case gets a clash on
    // purpose.
    extra.push_back({"default.xex", builder.Add(xex), static_cast<std::uint32_t>(xex.size()), 0});
    const auto table = tw::disc::EncodeDirectoryTable(std::move(extra));
    builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
    return Save(builder);
  }

  // For tables whose entries point at data the caller has already added: the builder comes in by
  // reference because the sector numbers in the table are valid for that builder alone. The table
  // goes behind the data and becomes the root.
  fs::path SaveRawRoot(DiscImageBuilder& builder, const std::vector<std::uint8_t>& table) {
    builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
    return Save(builder);
  }

  // Just the path: the folder is not created, so tests can check that a refused install did not
  // create it either.
  fs::path dest() const { return root_ / "assets"; }
};

TEST_F(ExtractionTest, RoundTripCopiesEveryFileExactly) {
  const auto big = PatternBytes(9 * kMiB + 123, 1);  // spans three copy chunks
  const std::map<std::string, std::vector<std::uint8_t>> source = {
      {"default.xex", XexBytes(70000)}, {"data/level.1.pak", PatternBytes(5000, 2)},
      {"data/audio/music.xma", big},    {"data/empty.bin", {}},
      {"readme.txt", Bytes("hello")},
  };
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : source) files.push_back({path, bytes});
  const fs::path image = SaveTree(files);

  const InstallResult result = Install(image, dest());
  ASSERT_TRUE(result.ok) << result.error;
  // Comparing whole maps also catches a file too many, such as a partial file left over, and a
  // data/empty.bin that was skipped because it has no bytes.
  EXPECT_EQ(ReadTree(dest()), source);
  std::uint64_t sum = 0;
  for (const auto& [path, bytes] : source) sum += bytes.size();
  // The total covers default.xex and counts the empty file as nothing: 70000 + 5000 + 9437307 + 0
  // + 5 = 9512312 bytes.
  EXPECT_EQ(result.total, sum);
  EXPECT_EQ(result.done, sum);
  EXPECT_TRUE(HasGameData(dest()));
}

TEST_F(ExtractionTest, DirectoryWithoutFilesCreatesNoFolder) {
  DiscImageBuilder builder;
  const auto xex = XexBytes(64);
  // The directory entry has sector 0 and size 0, which is a directory without a table. It must be
  // taken as empty and not as a table to read at sector 0.
  const auto table = tw::disc::EncodeDirectoryTable({
      {"default.xex", builder.Add(xex), 64, 0},
      {"nothing", 0, 0, tw::disc::kDirectoryAttribute},
  });
  const InstallResult result = Install(SaveRawRoot(builder, table), dest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(fs::exists(dest() / "nothing"));
}

TEST_F(ExtractionTest, FindsThePartitionAtEachBaseAndTakesTheFirstMatch) {
  struct Case {
    std::uint64_t base;
    std::vector<std::uint64_t> decoy_bases;  // later probes holding a broken descriptor
  };
  // The decoys fix the order of the probes: 0, then 0x0FD90000, then 0x02080000, which is not
  // ascending. In the last case the true partition lies above the decoy in the image and must
  // still win.
  const Case cases[] = {
      {0, {}},
      {0x0FD90000, {}},
      {0x02080000, {}},
      {0, {0x0FD90000, 0x02080000}},
      {0x0FD90000, {0x02080000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    DiscImageBuilder builder(c.base);
    tw::disc::AddTree(builder, {{"default.xex", XexBytes(3000)}, {"a/b.bin", Bytes("base")}});
    // The decoy is a recognisable descriptor whose root table is 0xFFFFFF bytes at sector 5. An
    // installer that preferred it would not find the tree written above, so a wrong choice shows
    // as a failed install.
    for (std::uint64_t decoy : c.decoy_bases) builder.AddVolumeDescriptorAt(decoy, 5, 0xFFFFFF);
    const fs::path out = dest() / std::to_string(c.base);
    const InstallResult result = Install(Save(builder), out);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(out / "a" / "b.bin"), Bytes("base"));
  }
}

// An install stopped before default.xex, as a kill or a failure leaves it: a folder of the
// partial file's name is in the way, so every other file of the image is in place.
InstallResult InstallStoppedBeforeTheEntryExecutable(const fs::path& image,
                                                     const fs::path& destination) {
  // Creating the blocking folder also creates the destination. The block works because default.xex
  // is written under the partial name and comes after the other files.
  fs::create_directories(destination / "default.xex.partial");
  const InstallResult result = Install(image, destination);
  // The block is taken away again, so the next install into this folder meets what an interrupted
  // one leaves and can finish.
  fs::remove_all(destination / "default.xex.partial");
  return result;
}

using Tree = std::map<std::string, std::vector<std::uint8_t>>;

// The same paths and sizes whatever the seed, and so the same layout on the disc; the bytes
// of every file but default.xex differ between seeds.
Tree SeededTree(std::uint8_t seed) {
  // The sizes add up to 5000 + 100000 + 3000 + 4000 + 0 = 112000, a sum the resume test expects as
  // a literal. Three neighbouring seeds are used per tree, so seeds passed in should lie at least
  // three apart to keep the trees different.
  return {{"default.xex", XexBytes(5000)},
          {"data/big.bin", PatternBytes(100000, seed)},
          {"small.bin", PatternBytes(3000, seed + 1)},
          {"fix.bin", PatternBytes(4000, seed + 2)},
          {"empty.bin", {}}};
}

TEST_F(ExtractionTest, ResumeFromAnotherImageOfEqualSizesTakesNoneOfTheFirstOnesBytes) {
  // Saves under a given name, so that both images exist side by side while the folder is resumed
  // from the second.
  auto save = [&](const Tree& tree, const std::string& name) {
    DiscImageBuilder builder;
    std::vector<TreeFile> files;
    for (const auto& [path, bytes] : tree) files.push_back({path, bytes});
    tw::disc::AddTree(builder, std::move(files));
    return Save(builder, name);
  };
  const Tree first = SeededTree(1);
  const Tree second = SeededTree(20);
  const fs::path first_image = save(first, "first.iso");
  const fs::path second_image = save(second, "second.iso");
  // A precondition of the test: with equal image sizes and equal file sizes, only the bytes tell
  // the two discs apart. If a change to the writer made the sizes differ, the resume below would
  // prove less.
  ASSERT_EQ(fs::file_size(first_image), fs::file_size(second_image));

  EXPECT_FALSE(InstallStoppedBeforeTheEntryExecutable(first_image, dest()).ok);
  // Shows that the first image's bytes really are in place before the resume. Without this the
  // second install might simply be writing into an empty folder.
  ASSERT_EQ(ReadFile(dest() / "data" / "big.bin"), first.at("data/big.bin"));
  const InstallResult resumed = Install(second_image, dest());
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_EQ(ReadTree(dest()), second);
  // Bytes of a file found complete count as done too, so a resumed install ends at its total like
  // a fresh one.
  EXPECT_EQ(resumed.done, resumed.total);
}

TEST_F(ExtractionTest, ResumeFromTheSameImageSkipsWhatIsDone) {
  const Tree tree = SeededTree(3);
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : tree) files.push_back({path, bytes});
  const fs::path image = SaveTree(files);
  EXPECT_FALSE(InstallStoppedBeforeTheEntryExecutable(image, dest()).ok);

  // A file of the right size with other bytes, and one of another size, are rewritten; the
  // others keep the time they were written, proving that they were not.
  WriteFile(dest() / "small.bin", PatternBytes(3000, 9));
  // Five bytes where the image has 4000, so the size alone gives it away. The small.bin above
  // keeps its 3000 bytes and can be found out only by comparing contents: the tree made it with
  // seed 4, not 9.
  WriteFile(dest() / "fix.bin", Bytes("short"));
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // A write time a year back serves as the mark of an untouched file, because any rewrite sets it
  // to the present.
  auto age_every_file = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(dest())) {
      if (entry.is_regular_file()) fs::last_write_time(entry.path(), long_ago);
    }
  };
  // Runs after the two files were altered: otherwise their fresh times would look like a rewrite
  // even if the install had left them alone.
  age_every_file();
  const InstallResult resumed = Install(image, dest());
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_EQ(ReadTree(dest()), tree);
  EXPECT_EQ(resumed.done, resumed.total);
  // The total is that of the whole image, 112000 bytes, and not just of what was missing. Free
  // space is counted differently, from the files still to write.
  EXPECT_EQ(resumed.total, 112000u);
  for (const char* kept : {"data/big.bin", "empty.bin"}) {
    EXPECT_EQ(fs::last_write_time(dest() / kept), long_ago) << kept;
  }
  // The stopped install had not written default.xex, so it could not be aged; its time comes from
  // the resumed install.
  for (const char* rewritten : {"small.bin", "fix.bin", "default.xex"}) {
    EXPECT_NE(fs::last_write_time(dest() / rewritten), long_ago) << rewritten;
  }

  // A second install into the complete folder writes nothing.
  age_every_file();
  const InstallResult again = Install(image, dest());
  ASSERT_TRUE(again.ok) << again.error;
  for (const auto& [path, bytes] : tree) {
    EXPECT_EQ(fs::last_write_time(dest() / path), long_ago) << path;
  }
}

TEST_F(ExtractionTest, ExtractsInDiscOrderAndTheEntryExecutableLast) {
  // Data lies on the disc in the order listed, against the names' order. The middle file
  // cannot be created: what came before it on the disc is complete, what comes after was never
  // started, and default.xex, whose data lies first, is not installed.
  const fs::path image = SaveTree({{"default.xex", XexBytes(8000)},
                                   {"z/first.bin", PatternBytes(300000, 5)},
                                   {"m/second.bin", PatternBytes(600000, 6)},
                                   {"a/third.bin", PatternBytes(5000, 7)}});
  // A folder under the file's own name makes creating that file fail, whatever rights the test
  // runs with. Permission bits would not do that for root.
  fs::create_directories(dest() / "m" / "second.bin");
  const InstallResult result = Install(image, dest());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Unable to create " + (dest() / "m" / "second.bin").string() +
                              ": it is a folder, not a file.");
  EXPECT_EQ(ReadFile(dest() / "z" / "first.bin"), PatternBytes(300000, 5));
  // The missing parent folder shows that folders are made when the first file in them has its
  // turn, not for the whole tree up front.
  EXPECT_FALSE(fs::exists(dest() / "a"));
  EXPECT_FALSE(fs::exists(dest() / "default.xex"));
  EXPECT_FALSE(HasGameData(dest()));
}

TEST_F(ExtractionTest, FileDataPastTheImageEndFailsBeforeAnythingIsWritten) {
  // Each image is built by a function, called when its case runs, and `named` is the file the
  // error must name. Where several files run past the end, that is the first of them on the disc.
  const struct {
    std::string what;
    std::function<fs::path()> build;
    std::string named;
  } cases[] = {
      {"40 files of almost 4 GiB in a small image",
       [&] {
         std::vector<DirectoryEntry> huge;
         // The 40 files claim about 160 GiB together, each starting one sector after the one
         // before. The expected text is the one about the image's end, so that check has to come
         // before the one for free space, which may well fail here too.
         for (std::uint32_t i = 0; i < 40; ++i) {
           huge.push_back({"huge" + std::to_string(i), kDataSector + i, 0xFFFFFFF0, 0});
         }
         return SaveRoot(huge);
       },
       "huge0"},
      {"a file starting past the end",
       [&] {
         // Sector 90000 begins at byte 90000 * 2048 = 184320000, far behind the end of this image.
         // The early.bin before it is sound, and still must not be written.
         return SaveRoot({{"early.bin", kDataSector, 4, 0}, {"late.bin", 90000, 4, 0}});
       },
       "late.bin"},
      {"an image cut inside a file",
       [&] {
         DiscImageBuilder builder;
         tw::disc::AddTree(builder, {{"default.xex", XexBytes(8000)},
                                     {"z/first.bin", PatternBytes(300000, 5)},
                                     {"m/second.bin", PatternBytes(600000, 6)},
                                     {"a/third.bin", PatternBytes(5000, 7)}});
         // Saved once in full just to learn its size. The second save then drops 6000 bytes: the
         // 5000 of a/third.bin, last on the disc, and the tail of m/second.bin. Both are now
         // short, and the earlier one is named.
         const fs::path full = Save(builder, "full.iso");
         builder.TruncateAt(fs::file_size(full) - 5000 - 1000);
         return Save(builder, "cut.iso");
       },
       "m/second.bin"},
      {"default.xex running past the end",
       [&] {
         DiscImageBuilder builder;
         const std::uint32_t xex = builder.Add(XexBytes(4096));
         const auto table = tw::disc::EncodeDirectoryTable(
             {{"default.xex", xex, 100000, 0}, {"a.bin", xex, 4, 0}});
         return SaveRawRoot(builder, table);
       },
       "default.xex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the folder before each case, so that finding it absent afterwards says something
    // about this case's install.
    fs::remove_all(dest());
    const InstallResult result = Install(c.build(), dest());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Unexpected end of disc image while extracting " + c.named + ".");
    EXPECT_EQ(result.done, 0u);
    EXPECT_FALSE(fs::exists(dest())) << "nothing is written";
  }
}

TEST_F(ExtractionTest, EmptyFileInstallsWhereverItsSectorPoints) {
  // An empty file has no data to read: a sector past the image's end does not matter.
  const fs::path image = SaveRoot({{"empty.bin", 90000, 0, 0}});
  const InstallResult result = Install(image, dest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(fs::is_regular_file(dest() / "empty.bin"));
  EXPECT_EQ(fs::file_size(dest() / "empty.bin"), 0u);
}

// Links already in the game data folder, where the image has a file or a folder, are replaced
// by real files and folders; what they point to, or share their bytes with, outside the folder
// keeps its bytes. A hard link is replaced even when it holds the image's bytes, so that the file
// outside cannot change the game data later.
TEST_F(ExtractionTest, LinksInTheGameDataFolderAreReplacedNotFollowed) {
  // The sizes matter to the link targets below: same_size.cfg has the 400 bytes of data/level.cfg,
  // and same_bytes.cfg is a copy of game.cfg.
  const std::map<std::string, std::vector<std::uint8_t>> image_files = {
      {"default.xex", XexBytes(5000)},
      {"game.cfg", PatternBytes(300, 1)},
      {"data/level.cfg", PatternBytes(400, 2)},
      {"media/movies/intro.bik", PatternBytes(500, 3)},
  };
  const fs::path outside = root_ / "outside";
  // A case places one link at `link`, pointing to `points`, before the install. Symbolic links are
  // the default; `hard` makes it a second name for the outside file, which a check for symbolic
  // links cannot detect.
  const struct {
    std::string what;
    std::string link;    // below the game data folder
    std::string points;  // below `outside`
    bool hard = false;
  } cases[] = {
      {"a file's name, to a file", "game.cfg", "victim.cfg"},
      {"a file's name, to a file of the file's size", "data/level.cfg", "same_size.cfg"},
      {"a file's name, to nothing", "game.cfg", "missing.cfg"},
      {"a file's name, to a folder", "game.cfg", "folder"},
      {"the entry executable", "default.xex", "victim.xex"},
      {"the entry executable's partial file", "default.xex.partial", "victim.partial"},
      {"a folder's name", "data", "folder"},
      {"a folder above a folder", "media", "folder"},
      {"a file's name, hard, to a file", "game.cfg", "victim.cfg", true},
      {"a file's name, hard, to a file of the file's size", "data/level.cfg", "same_size.cfg",
       true},
      {"a file's name, hard, to a file of the file's bytes", "game.cfg", "same_bytes.cfg", true},
      {"the entry executable, hard", "default.xex", "victim.xex", true},
      {"the entry executable's partial file, hard", "default.xex.partial", "victim.partial", true},
  };
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : image_files) files.push_back({path, bytes});
  const fs::path image = SaveTree(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    fs::remove_all(outside);
    // The outside folder has the inner layout of the image's folders. A followed link named media
    // would find movies/intro.bik ready to be overwritten, and one named data would find
    // level.cfg, so following either would change bytes that are compared below.
    fs::create_directories(outside / "folder" / "movies");
    for (const char* name : {"victim.cfg", "victim.xex", "victim.partial", "folder/level.cfg",
                             "folder/game.cfg", "folder/movies/intro.bik"}) {
      WriteFile(outside / name, Bytes("outside"));
    }
    WriteFile(outside / "same_size.cfg", std::vector<std::uint8_t>(400, 7));
    // The hardest case for a resume: the file already has the right size and bytes, and skipping
    // it would look correct. Only the link count tells that it is still shared.
    WriteFile(outside / "same_bytes.cfg", image_files.at("game.cfg"));
    const fs::path link = dest() / c.link;
    // Makes the folders above the link and leaves the link's own name free, since creating a link
    // over an existing entry fails.
    fs::create_directories(link.parent_path());
    if (c.hard) {
      fs::create_hard_link(outside / c.points, link);
    } else {
      fs::create_symlink(outside / c.points, link);
    }
    const auto outside_before = ReadTree(outside);

    const InstallResult result = Install(image, dest());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadTree(outside), outside_before);
    // The target of the dangling link: opening that link to create a file would have made this
    // file outside the folder.
    EXPECT_FALSE(fs::exists(outside / "missing.cfg"));
    EXPECT_EQ(ReadTree(dest()), image_files);
    // Walks down the link's path one name at a time, for data/level.cfg first data and then
    // data/level.cfg, so a link left at a folder above the file is found too. The equal trees
    // above do not prove this, because a file read through a link looks the same.
    for (fs::path at = dest(); const fs::path& name : fs::path(c.link)) {
      at /= name;
      EXPECT_FALSE(fs::is_symlink(at)) << at;
    }
    // The path may now be a folder, as for data and media, or be gone, as for the partial file
    // once it has become default.xex. Where it is a file, a count of 1 means that no name outside
    // shares its bytes. The status is taken without following links.
    if (fs::is_regular_file(fs::symlink_status(link))) {
      EXPECT_EQ(fs::hard_link_count(link), 1u);
    }
  }
}

// The executable is listed first and still has to wait for blocked.bin, so the failure comes
// before it and the folder is not mistaken for a complete one.
TEST_F(ExtractionTest, FailedCreateBeforeTheLastFileLeavesNoEntryExecutable) {
  const fs::path image = SaveTree({{"default.xex", XexBytes(100)}, {"blocked.bin", Bytes("data")}});
  fs::create_directories(dest() / "blocked.bin");
  const InstallResult result = Install(image, dest());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Unable to create " + (dest() / "blocked.bin").string() +
                              ": it is a folder, not a file.");
  EXPECT_FALSE(HasGameData(dest()));
}

TEST_F(ExtractionTest, FailedWriteOfTheEntryExecutableLeavesNoneInstalled) {
  const fs::path image = SaveTree({{"default.xex", XexBytes(3 * kMiB)}, {"a.bin", Bytes("a")}});
  // Writes past the file size limit fail with EFBIG instead of a signal.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // The default action of SIGXFSZ ends the process, so the signal is ignored before the limit is
  // lowered and restored after the limit is lifted. In the other order there would be a moment in
  // which a large write kills the test run.
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Only the soft limit is lowered. A process may raise that back up to the hard limit without
  // special rights, which the restore below depends on. With 1 MiB allowed, a.bin gets through and
  // the 3 MiB executable fails midway.
  limited.rlim_cur = kMiB;
  setrlimit(RLIMIT_FSIZE, &limited);
  const InstallResult result = Install(image, dest());
  // Restored before the first check, because limit and signal action belong to the whole process
  // and would otherwise reach the tests after this one.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(result.ok);
  // The text names default.xex although the bytes went to the partial file: a player is told the
  // name of the file that is missing.
  EXPECT_EQ(result.error, "Failed to write " + (dest() / "default.xex").string() +
                              ": the file would grow larger than this disk or this user may have.");
  EXPECT_FALSE(fs::exists(dest() / "default.xex"));
  EXPECT_FALSE(HasGameData(dest()));
  // The next attempt completes it.
  const InstallResult again = Install(image, dest());
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(ReadFile(dest() / "default.xex"), XexBytes(3 * kMiB));
  // The partial file of the failed attempt does not block the next one, and it is gone once the
  // executable is complete.
  EXPECT_FALSE(fs::exists(dest() / "default.xex.partial"));
}

// The install's error text in a child process, after `prepare` has changed what only the child
// sees or may do; none when `prepare` could not (it returned false).
std::optional<std::string> InstallInChild(const fs::path& image, const fs::path& destination,
                                          const std::function<bool()>& prepare) {
  // The pipe carries the error text and the exit status says how far the child got: 0 for text
  // delivered, 2 for a failed preparation, 3 for a write that was cut short.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // The child leaves through _exit, which skips exit handlers and does not flush the output
    // buffers copied by fork, so nothing of the test runner's runs or prints twice.
    if (!prepare()) ::_exit(2);
    const std::string error = Install(image, destination).error;
    const bool written =
        ::write(pipe_ends[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe_ends[1]);
  // The parent has closed its own write end by now; otherwise the read loop would never see the
  // end of the text. It reads to the end before waiting, so the child cannot hang on a full pipe
  // while the parent waits for it.
  std::string error;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof(chunk))) > 0;) error.append(chunk, n);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 2 means that the setting could not be made and the install did not run. That differs
  // from an empty text, which is what a successful install gives.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  // A crash in the child or a short write is reported here, since a check failing inside the child
  // would not reach this process's results.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return error;
}

// Failures that the file system really gives, each with its cause in the words a player reads
// (a write past the file size limit is above, with the entry executable). The text names the
// folder of the file being written, data/level.cfg, whichever folder on the way failed.
TEST_F(ExtractionTest, FailuresNameTheirCause) {
  const fs::path image =
      SaveTree({{"default.xex", XexBytes(100)}, {"data/level.cfg", Bytes("[level]")}});
  // With `privileged` set, the install runs in the test process with whatever rights that has. The
  // permission case clears it and runs in a child without root rights, because root may write to a
  // folder whatever its permission bits say.
  const struct {
    std::string what;
    std::function<void()> prepare;
    fs::path destination;
    bool privileged;
    std::string error;
  } cases[] = {
      {"the game data folder below a file", [&] { WriteFile(root_ / "file", Bytes("x")); },
       root_ / "file" / "assets", true,
       "Unable to create " + (root_ / "file" / "assets" / "data").string() + ": " +
           (root_ / "file").string() + " is a file, not a folder."},
      {"a file where a folder of the image belongs",
       [&] {
         fs::create_directories(dest());
         WriteFile(dest() / "data", Bytes("x"));
       },
       dest(), true,
       "Unable to create " + (dest() / "data").string() + ": " + (dest() / "data").string() +
           " is a file, not a folder."},
      {"a folder that may not be written",
       [&] {
         // The child reaches the image; only the folder is closed to it.
         fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::add);
         fs::permissions(image, fs::perms::others_read, fs::perm_options::add);
         // Created while it can still be written, then closed to owner, group and others alike, so
         // it does not matter as which user the child runs.
         fs::create_directories(root_ / "locked");
         fs::permissions(root_ / "locked",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       root_ / "locked" / "assets", false,
       "Unable to create " + (root_ / "locked" / "assets" / "data").string() +
           ": you have no permission to use it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // If the child could not give up its rights, the empty text stands in for the error. It equals
    // no expected text, so such a case fails and does not pass unnoticed.
    const std::string error =
        c.privileged ? Install(image, c.destination).error
                     : InstallInChild(image, c.destination, rex::test::DropRootRights).value_or("");
    EXPECT_EQ(error, c.error);
  }
}

// A small disk of the test's own (a tmpfs, mounted in a mount namespace of a child process so
// that nothing outside sees it): one whose table of files runs out, and one that another program
// fills once the install has passed its free-space check. Both fail with ENOSPC; the text tells
// them apart. Where no mount namespace can be made, the test is skipped: the file-size limit
// above gives a write failure everywhere.
TEST_F(ExtractionTest, SmallDiskFailuresNameTheirCause) {
  std::vector<TreeFile> files = {{"default.xex", XexBytes(100)}};
  // Eight files of 100000 bytes, about 0.8 MB with the executable. They fit easily into the 8 MiB
  // that a disk of 520 MiB has beyond the margin, so the free-space check passes and the failure
  // comes later.
  for (int i = 0; i < 8; ++i) files.push_back({"f" + std::to_string(i), PatternBytes(100000, i)});
  const fs::path image = SaveTree(files);
  const fs::path disk = root_ / "disk";
  fs::create_directories(disk);
  // Room for the data and the install's margin of 512 MiB.
  constexpr const char* kSize = "size=520m";
  // Static so that the observer, a lambda without captures, can reach it. The value is assigned in
  // a separate statement because a static's initialiser runs once, while the scratch folder may
  // differ if the test is run again in the same process.
  static fs::path filler;
  filler = root_ / "disk" / "filler";
  const struct {
    std::string what;
    std::string options;
    InstallProgressObserver during;
    std::string error;
  } cases[] = {
      // Five entries: the disk's root, assets, f0, f1 and f2.
      {"no room for more files", std::string(kSize) + ",nr_inodes=5", nullptr,
       "Unable to create " + (disk / "assets" / "f3").string() +
           ": the disk has no room for more files."},
      {"a disk filled during the install", kSize,
       [](std::uint64_t) {
         // O_EXCL makes the filling happen once: when the observer is called again, the file
         // exists, the open fails and the lambda returns.
         const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         if (fd < 0) return;
         // Every block left: the files that follow find the disk full.
         for (off_t chunk = off_t{1} << 30; chunk >= 4096; chunk /= 2) {
           // Appends pieces of the current size until one no longer fits, then halves the size.
           // With 519 MiB free, 1 GiB fails, 512 fits, the sizes from 256 down to 8 fail, and 4, 2
           // and 1 fit. The file size is read again after each success, because it is the offset
           // of the next piece.
           struct stat status {};
           ::fstat(fd, &status);
           while (::fallocate(fd, 0, status.st_size, chunk) == 0) ::fstat(fd, &status);
         }
         ::close(fd);
       },
       "Failed to write " + (disk / "assets" / "f0").string() + ": the disk is full."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs in the child, so namespace, mount and observer vanish with it; nothing has to be
    // unmounted or reset here, and the next case starts from a bare folder.
    const std::optional<std::string> error = InstallInChild(image, disk / "assets", [&] {
      // A mount namespace of its own needs privileges. Without them, a new user namespace made in
      // the same call grants the rights over it, where the system permits that.
      const bool own_namespace =
          ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
      // Marking the whole tree private has to precede the mount. In a namespace whose mounts are
      // still shared, the tmpfs would spread to the one it was copied from and appear outside the
      // child.
      if (!own_namespace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", disk.c_str(), "tmpfs", 0, c.options.c_str()) != 0) {
        return false;
      }
      SetInstallProgressObserverForTesting(c.during);
      return true;
    });
    if (!error) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(*error, c.error);
  }
}

TEST_F(ExtractionTest, RejectsUnsafeAndAliasingNames) {
  const std::string kUnsafe = "The disc image contains an unsafe directory entry name.";
  // Names that Windows reserves for devices are refused in any case and with any extension, as are
  // a drive colon, either slash and a trailing dot or space. The accepted names come close to the
  // rule without breaking it: console.log and com10 merely begin like a device, and ..hidden is
  // not the parent folder. The name with a NUL is built with its length, as the literal alone
  // would end at "a".
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"..", false},         {".", false},
      {"a/b", false},        {"a\\b", false},
      {"C:", false},         {"C:evil", false},
      {"a:b", false},        {std::string("a\0b", 3), false},
      {"/abs", false},       {"trailing.", false},
      {"trailing ", false},  {"CON", false},
      {"con.txt", false},    {"Nul", false},
      {"aux.dat", false},    {"COM1", false},
      {"lpt9.bin", false},   {"conout$", false},
      {"data.bin", true},    {"level.01.pak", true},
      {"console.log", true}, {"com10", true},
      {"..hidden", true},    {"with space.bin", true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = SaveRoot({{c.name, kDataSector, 4, 0}});
    // A folder of its own per case, so that files from an accepted name do not hide whether a
    // later, rejected image wrote something.
    const fs::path out = dest() / std::to_string(index++);
    const InstallResult result = Install(image, out);
    EXPECT_EQ(result.ok, c.accepted) << result.error;
    if (!c.accepted) {
      EXPECT_EQ(result.error, kUnsafe);
      EXPECT_FALSE(fs::exists(out)) << "nothing is written for a rejected image";
    }
  }
  // An empty name, which the tree writer cannot express.
  DiscImageBuilder builder;
  const auto table =
      tw::disc::EncodeRawTable(std::vector<RawEntry>{{0, 0, 0, kDataSector, 4, 0, "", {}}});
  // This root lacks default.xex as well, so the expected text also shows that names are checked
  // before the executable is looked for.
  EXPECT_EQ(Install(SaveRawRoot(builder, table), dest()).error, kUnsafe);
}

TEST_F(ExtractionTest, RejectsPathsThatWouldLandOnTheSameFile) {
  // Two names that differ in case would be one file on a file system that ignores case, and the
  // later would overwrite the earlier. The second case clashes with the default.xex that SaveRoot
  // adds.
  const struct {
    std::vector<DirectoryEntry> extra;
    std::string duplicate;
  } cases[] = {
      {{{"Data.bin", kDataSector, 1, 0}, {"data.bin", kDataSector, 1, 0}}, "data.bin"},
      {{{"DEFAULT.XEX", kDataSector, 1, 0}}, "default.xex"},
  };
  for (const auto& c : cases) {
    const InstallResult result = Install(SaveRoot(c.extra), dest());
    EXPECT_FALSE(result.ok);
    // Which of the two spellings the message quotes depends on the order in which the entries are
    // met, so the text is compared in lower case. The cast matters because tolower is undefined
    // for negative char values.
    std::string lower = result.error;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower, "the disc image contains the path '" + c.duplicate + "' more than once.");
  }
}

TEST_F(ExtractionTest, CycleInsideOneTableVisitsEachEntryOnce) {
  DiscImageBuilder builder;
  const auto xex = XexBytes(64);
  const std::uint32_t xex_sector = builder.Add(xex);
  const std::uint32_t data_sector = builder.Add(Bytes("x"));
  // 0 -> 8 -> 16 -> 8 through left links, and 16 -> 16 through its right.
  const std::vector<RawEntry> entries = {
      {0, 8, 0, xex_sector, 64, 0, "default.xex", {}},
      {8, 16, 0, data_sector, 1, 0, "other.bin", {}},
      {16, 8, 16, data_sector, 1, 0, "third.bin", {}},
  };
  const auto table = tw::disc::EncodeRawTable(entries);
  const InstallResult result = Install(SaveRawRoot(builder, table), dest());
  ASSERT_TRUE(result.ok) << result.error;
  // The entry at 16 is reached from 8 and again from itself, and 8 again from 16. A walk that did
  // not remember visited offsets would loop here, or report the path as a duplicate; each of the
  // three files comes out once. Two entries sharing one data sector are fine.
  EXPECT_EQ(ReadTree(dest()).size(), 3u);
}

TEST_F(ExtractionTest, RejectsTablesReachedTwice) {
  // A subdirectory whose table is the root's own (a cycle across tables),
  // and two directories sharing one table (growth without a cycle).
  for (const bool back_to_root : {true, false}) {
    SCOPED_TRACE(back_to_root);
    DiscImageBuilder builder;
    const auto xex = XexBytes(64);
    const std::uint32_t xex_sector = builder.Add(xex);
    const auto shared = tw::disc::EncodeDirectoryTable({{"f.bin", xex_sector, 4, 0}});
    const std::uint32_t shared_sector = builder.Add(shared);
    // Reserves the root's sector before its table is encoded, because the loop entry has to
    // contain that very number. The table is placed there afterwards.
    const std::uint32_t root_sector = builder.Allocate(2048);
    std::vector<DirectoryEntry> root = {{"default.xex", xex_sector, 64, 0}};
    if (back_to_root) {
      root.push_back({"loop", root_sector, 2048, tw::disc::kDirectoryAttribute});
    } else {
      root.push_back({"one", shared_sector, static_cast<std::uint32_t>(shared.size()),
                      tw::disc::kDirectoryAttribute});
      root.push_back({"two", shared_sector, static_cast<std::uint32_t>(shared.size()),
                      tw::disc::kDirectoryAttribute});
    }
    auto table = tw::disc::EncodeDirectoryTable(root);
    // Padded to the 2048 bytes that both the loop entry and SetRoot state as the table's size, so
    // that the reads are in range and the repeated visit is what fails.
    table.resize(2048, 0xFF);
    builder.Place(root_sector, table);
    builder.SetRoot(root_sector, 2048);
    const InstallResult result = Install(Save(builder), dest());
    EXPECT_FALSE(result.ok);
    // Only the end of the message is compared, as the directory it names differs between the two
    // rounds.
    EXPECT_NE(result.error.find("is reached more than once."), std::string::npos) << result.error;
  }
}

TEST_F(ExtractionTest, ReadsDirectoriesDownToDepth32) {
  // The last depth that works and the first that does not. The path d0/ to d31/ has 32 folders
  // below the root, so the root itself does not count.
  for (const int depth : {32, 33}) {
    SCOPED_TRACE(depth);
    std::string path;
    for (int i = 0; i < depth; ++i) path += "d" + std::to_string(i) + "/";
    const fs::path image =
        SaveTree({{"default.xex", XexBytes(64)}, {path + "leaf.bin", Bytes("leaf")}});
    const fs::path out = dest() / std::to_string(depth);
    const InstallResult result = Install(image, out);
    if (depth == 32) {
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(ReadFile(out / path / "leaf.bin"), Bytes("leaf"));
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, "The disc image's directory tree exceeds the supported depth of 32.");
    }
  }
}

TEST_F(ExtractionTest, SkipsEntriesThatDoNotFitButFollowTheirLinks) {
  DiscImageBuilder builder;
  const std::uint32_t xex_sector = builder.Add(XexBytes(64));
  const std::uint32_t kept_sector = builder.Add(Bytes("kept"));
  const std::uint32_t lost_sector = builder.Add(Bytes("lost"));
  // 0 default.xex, right -> 20 (padding), left -> 8 (name overruns the
  // table, left -> 30 kept.bin); 40 lies past the end of the table.
  std::vector<RawEntry> entries = {
      {0, 8, 20, xex_sector, 64, 0, "default.xex", {}},
      {8, 30, 40, lost_sector, 4, 0, "lost.bin", 250},
      {20, 0xFFFF, 0, lost_sector, 4, 0, "padding.bin", {}},
      {30, 0, 0, kept_sector, 4, 0, "kept.bin", {}},
  };
  // 40 * 4 + 6 = 166 bytes: the entry linked at 40 would start at byte 160, where six bytes are
  // left and its fixed fields need 14.
  auto table = tw::disc::EncodeRawTable(entries, 40 * 4 + 6);
  const InstallResult result = Install(SaveRawRoot(builder, table), dest());
  ASSERT_TRUE(result.ok) << result.error;
  const auto tree = ReadTree(dest());
  // Just default.xex and kept.bin. The latter hangs below lost.bin, so dropping an entry with a
  // bad name must not drop what its links lead to.
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.at("kept.bin"), Bytes("kept"));
}

TEST_F(ExtractionTest, ReportsEachBrokenImageWithItsText) {
  const std::string kNotGameDisc =
      "The disc image does not contain default.xex at its root; it is not a Tarnwell game disc.";
  struct Case {
    std::string what;
    std::function<fs::path()> build;
    std::string error;
  };
  // A case has one fault that decides the text. Where an image has a second one, such as a missing
  // default.xex beside a cut table, the expected text also fixes which check comes first.
  const std::vector<Case> cases = {
      {"missing file", [&] { return root_ / "absent.iso"; },
       "Unable to open " + (root_ / "absent.iso").string() + ": it does not exist."},
      {"a folder",
       [&] {
         fs::create_directories(root_ / "folder.iso");
         return root_ / "folder.iso";
       },
       "Unable to open " + (root_ / "folder.iso").string() + ": it is a folder, not a file."},
      {"no partition",
       [&] {
         // 0x30000 bytes reach well past 0x10000, where a descriptor at base 0 would stand. The
         // file is thus refused for its contents and not for being too short.
         WriteFile(root_ / "junk.iso", PatternBytes(0x30000, 7));
         return root_ / "junk.iso";
       },
       "The selected file is not an Xbox 360 disc image (no XDVDFS game partition found). Select "
       "a full-disc .iso dumped from your copy of Tarnwell."},
      {"descriptor cut after the magic",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(40, 100);
         // Ends the image 22 bytes into the descriptor at 0x10000: enough to recognise the
         // partition, too little to read where the root lies. The text is therefore about
         // truncation and not about a wrong kind of file.
         b.TruncateAt(0x10000 + 22);
         return Save(b);
       },
       "The disc image's volume descriptor is truncated."},
      {"root table past the end",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(40, 0xFFFFFFFF);
         return Save(b);
       },
       "The disc image's directory table for '' is truncated."},
      {"root sector past the end",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(0xFFFFFFFF, 64);
         return Save(b);
       },
       "The disc image's directory table for '' is truncated."},
      // Sector 0x200000 lies 4 GiB in: an offset kept in 32 bits would wrap
      // to the front of the image and read the real table or data there.
      {"root sector 4 GiB past a valid table",
       [&] {
         DiscImageBuilder b;
         const std::uint32_t xex = b.Add(XexBytes(64));
         const auto t = tw::disc::EncodeDirectoryTable({{"default.xex", xex, 64, 0}});
         b.SetRoot(b.Add(t) + 0x200000, static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's directory table for '' is truncated."},
      {"executable data 4 GiB past its bytes",
       [&] {
         DiscImageBuilder b;
         const std::uint32_t xex = b.Add(XexBytes(64));
         const auto t = tw::disc::EncodeDirectoryTable({{"default.xex", xex + 0x200000, 64, 0}});
         b.SetRoot(b.Add(t), static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's default.xex is truncated."},
      {"subdirectory table cut",
       [&] {
         DiscImageBuilder b;
         // The table at sector 9000, byte 18432000, is beyond the image. The root has no
         // default.xex either, so the tree is walked before the executable is looked for.
         const auto t = tw::disc::EncodeDirectoryTable({{"sub", 9000, 64, 0x10}});
         b.SetRoot(b.Add(t), static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's directory table for 'sub' is truncated."},
      {"empty root",
       [&] {
         DiscImageBuilder b;
         // A root of size zero is a valid empty tree. It is not reported as truncated, and the
         // missing executable is what remains to complain about.
         b.SetRoot(0, 0);
         return Save(b);
       },
       kNotGameDisc},
      {"upper-case executable only",
       [&] {
         // The executable is looked up by its exact spelling, unlike the comparison for duplicate
         // paths, which ignores case.
         return SaveTree({{"DEFAULT.XEX", XexBytes(64)}});
       },
       kNotGameDisc},
      {"executable in a subdirectory",
       [&] {
         return SaveTree({{"sub/default.xex", XexBytes(64)}});
       },
       kNotGameDisc},
      {"executable data past the end",
       [&] {
         DiscImageBuilder b;
         // The header itself lies outside the image here, so the check of the executable fails
         // first and gives its own text, not the general one for data past the end.
         const auto t = tw::disc::EncodeDirectoryTable({{"default.xex", 90000, 64, 0}});
         b.SetRoot(b.Add(t), static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's default.xex is truncated."},
      {"executable shorter than its magic",
       [&] {
         // Two bytes are too few to hold the four of the magic, which counts as truncated. The
         // next case has enough bytes but the wrong ones and counts as corrupt.
         return SaveTree({{"default.xex", Bytes("XE")}});
       },
       "The disc image's default.xex is truncated."},
      {"executable without magic",
       [&] {
         return SaveTree({{"default.xex", Bytes("MZP not a xex")}});
       },
       "The disc image's default.xex is corrupt (missing XEX2 header)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InstallResult result = Install(c.build(), dest());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(HasGameData(dest()));
  }
}

TEST_F(ExtractionTest, FreeSpaceCheckCountsOnlyWhatIsStillToWrite) {
  // 300 files of almost 4 GiB each (1.2 TiB), all over the same data of a sparse image: the
  // check fails before any data is read.
  constexpr int kFiles = 300;
  // The largest size an entry can state, so the sum over 300 of them has to be kept in 64 bits.
  constexpr std::uint32_t kHuge = 0xFFFFFFFF;
  constexpr std::uint32_t kHugeSector = 50000;
  DiscImageBuilder builder;
  const auto xex = XexBytes(4096);
  std::vector<DirectoryEntry> entries = {
      {"default.xex", builder.Add(xex), static_cast<std::uint32_t>(xex.size()), 0}};
  for (int i = 0; i < kFiles; ++i)
    entries.push_back({"h" + std::to_string(i), kHugeSector, kHuge, 0});
  const auto table = tw::disc::EncodeDirectoryTable(entries);
  builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
  // Here the call lengthens the image, to 50000 * 2048 + 4294967295 = 4397367295 bytes. The range
  // of the huge files then lies inside it, and the install gets past the range check to the one
  // for free space.
  builder.TruncateAt(kHugeSector * tw::disc::kSectorSize + kHuge);
  const fs::path image = Save(builder);
  // 300 files one byte short of 4 GiB plus the 4096 of default.xex come to 1200 GiB and 3796
  // bytes, so this is 1200 and the message says 1201. Without the executable it would round down
  // to 1199.
  const std::uint64_t need = (std::uint64_t{kFiles} * kHuge + 4096) >> 30;

  const InstallResult result = Install(image, dest());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Not enough free disk space to extract the game data (need ~" +
                              std::to_string(need + 1) + " GiB free).");
  // The total is known although the install was refused, while done shows that no byte was copied.
  EXPECT_EQ(result.total, std::uint64_t{kFiles} * kHuge + 4096);
  EXPECT_EQ(result.done, 0u);

  // Files an earlier attempt left at the right size (sparse) are not counted: with all but a
  // few in place, the refusal names what the missing ones need. Few enough that they do not fit
  // either, so that no file is compared or written.
  const fs::space_info space = fs::space(root_);
  // One file more than the free space can hold. With 100 GiB free that is 25 + 1 = 26 files, which
  // need 104 GiB, and the message says 105.
  const std::uint64_t missing = space.available / kHuge + 1;
  // At least one file has to be in place already, or the second attempt would repeat the first.
  // This holds while less than about 1.2 TiB is free, which the first refusal needs as well.
  ASSERT_LT(missing, std::uint64_t{kFiles});
  fs::create_directories(dest());
  // Starts at `missing`, so h0 up to h(missing - 1) stay absent. Creating a file empty and then
  // resizing it gives the full size without using blocks, so the free space measured above still
  // holds.
  for (std::uint64_t i = missing; i < kFiles; ++i) {
    std::ofstream(dest() / ("h" + std::to_string(i))).close();
    fs::resize_file(dest() / ("h" + std::to_string(i)), kHuge);
  }
  const InstallResult resumed = Install(image, dest());
  EXPECT_FALSE(resumed.ok);
  EXPECT_EQ(resumed.error, "Not enough free disk space to extract the game data (need ~" +
                               std::to_string(((missing * kHuge + 4096) >> 30) + 1) +
                               " GiB free).");
}

// Tests of the image writer itself, kept in a suite of their own; they need nothing but the
// scratch folder.
class DiscImageWriterTest : public ScratchTest {};

TEST_F(DiscImageWriterTest, StoresEmptyFilesAndLeavesNoImageWhenItFails) {
  // Empty files between others, as a folder of game data holds them; enough files that the
  // writer's sort of its regions does not keep their order.
  std::map<std::string, std::vector<std::uint8_t>> source = {{"default.xex", XexBytes(3000)},
                                                             {"last/empty.bin", {}}};
  // Adds 30 empty and 30 filled files, with sizes from 1000 to 3900 bytes. The product 100 * i is
  // computed as int, so it does not wrap at the 8 bits of i.
  for (std::uint8_t i = 10; i < 40; ++i) {
    source["data/e" + std::to_string(i) + ".bin"] = {};
    source["data/f" + std::to_string(i) + ".bin"] = PatternBytes(100 * i, i);
  }
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : source) files.push_back({path, bytes});
  const InstallResult result = Install(SaveTree(files), root_ / "assets");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadTree(root_ / "assets"), source);

  // A host file that cannot be read fails the save, though its size reads as an empty file's.
  for (const bool earlier_image : {false, true}) {
    SCOPED_TRACE(earlier_image ? "over an earlier image" : "new image");
    const fs::path out = root_ / "broken.iso";
    // With a file already at the target, the failed save must leave nothing there, not even the
    // old contents, which could be mistaken for the new image.
    if (earlier_image) WriteFile(out, Bytes("earlier"));
    DiscImageBuilder builder;
    // Given as a path, the content is a file of the host to be read later. Adding it succeeds
    // although it does not exist, and Save is where the failure appears.
    tw::disc::AddTree(
        builder, {{"default.xex", XexBytes(3000)}, {"gone.bin", fs::path(root_ / "no such file")}});
    std::string error;
    EXPECT_FALSE(builder.Save(out, error));
    EXPECT_EQ(error, "cannot open " + (root_ / "no such file").string());
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(HasGameDataTest, CountsOnlyARegularFile) {
  // No scratch fixture here, so the process id in the name keeps parallel runs apart. Removing the
  // folder first clears what a crashed run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("tw-hasgamedata-" + std::to_string(getpid()));
  fs::remove_all(root);
  // The link case points to a real file with the right first bytes and still does not count: the
  // entry itself must be a regular file, just as the install replaces links instead of following
  // them.
  const struct {
    std::string what;
    std::function<void(const fs::path&)> make;
    bool expected;
  } cases[] = {
      {"missing", [](const fs::path&) {}, false},
      {"file", [](const fs::path& d) { WriteFile(d / "default.xex", Bytes("XEX2")); }, true},
      {"directory", [](const fs::path& d) { fs::create_directory(d / "default.xex"); }, false},
      {"symbolic link",
       [](const fs::path& d) {
         WriteFile(d / "real.xex", Bytes("XEX2"));
         fs::create_symlink(d / "real.xex", d / "default.xex");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root / c.what;
    fs::create_directories(dir);
    c.make(dir);
    EXPECT_EQ(HasGameData(dir), c.expected);
  }
  // Even the folder may be absent: the answer is then false and not an exception.
  EXPECT_FALSE(HasGameData(root / "does-not-exist"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarnwell::testing
