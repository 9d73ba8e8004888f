// The built game program installing a generated disc image unattended: the
// image is made by the disc image writer from the stand-in default.xex, and
// the program must extract it and run the stand-in game to its end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer_test_support.h"

extern char** environ;

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

// A whole file in one read (the trees compared here hold megabytes, and the tests are built
// without optimisation); empty when it cannot be read.
std::string ReadText(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return {};
  return text;
}

// Starts a program in `folder` with its console output discarded; returns
// its process id, or -1 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& command, const fs::path& folder,
                   const std::vector<std::string>& extra_environment) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> env;
  for (std::string& text : environment) env.push_back(text.data());
  env.push_back(nullptr);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& text : args) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Ends a program that is still running: a polite stop first, so it can leave
// its message loop, then SIGKILL.
void StopProgram(pid_t pid) {
  int status = 0;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (kill(pid, SIGKILL) == 0) waitpid(pid, &status, 0);
}

// Waits until the program ends, for at most `timeout`; its exit code, or -1 when it was still
// running (it is then killed) and -3 when a signal ended it.
int WaitForExit(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      StopProgram(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Runs a program to its end (or stops it after `timeout`); returns its exit
// code, -1 when it had to be stopped, -2 when it could not start.
int RunProgram(const std::vector<std::string>& command, const fs::path& folder,
               const std::vector<std::string>& extra_environment, std::chrono::seconds timeout) {
  const pid_t pid = StartProgram(command, folder, extra_environment);
  return pid < 0 ? -2 : WaitForExit(pid, timeout);
}

// Where a program that was waited for to stop itself (SIGSTOP) is.
enum class Halt { kStopped, kEnded, kRunning };

// Waits until the program stops itself or ends (it is then reaped), for at most `timeout`.
Halt WaitForStop(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(pid, &status, WNOHANG | WUNTRACED)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waited == 0) return Halt::kRunning;
  return waited == pid && WIFSTOPPED(status) ? Halt::kStopped : Halt::kEnded;
}

// Waits until the program stops itself (SIGSTOP) or ends, then kills it with
// SIGKILL wherever it is. True when it had stopped.
bool KillWhenStopped(pid_t pid, std::chrono::seconds timeout) {
  const Halt halt = WaitForStop(pid, timeout);
  if (halt != Halt::kEnded) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return halt == Halt::kStopped;
}

// Writes the disc image of `files` (image path -> host file) with the disc
// image writer's list form.
void WriteImage(const fs::path& root, const std::vector<std::pair<std::string, fs::path>>& files,
                const fs::path& image) {
  const fs::path list_path = root / "files.list";
  {
    std::ofstream list(list_path);
    list << "# image path=host file\n";
    for (const auto& [path, host] : files) list << path << '=' << host.string() << '\n';
  }
  ASSERT_EQ(RunProgram({TW_DISC_IMAGE_WRITER, "--list", list_path.string(), image.string()}, root,
                       {}, std::chrono::seconds(30)),
            0);
}

// Every file below a folder and its bytes, by path; links are listed as such, not followed.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      contents[path] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      contents[path] = ReadText(it->path());
    }
  }
  return contents;
}

class ProgramInstallTest : public ScratchTest {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the game program needs a display";
    ScratchTest::SetUp();
    install_ = root_ / "install";
    fs::create_directories(install_);
    UseProgram(TW_GAME_PROGRAM);
    fs::create_directories(root_ / "xdg");
    fs::permissions(root_ / "xdg", fs::perms::owner_all);
  }

  // Installs `program` as the installation's tarnwell. Linked where the file system allows it,
  // as the shell tests do: the program never writes its own file.
  void UseProgram(const fs::path& program) {
    fs::remove(install_ / "tarnwell");
    std::error_code not_linked;
    fs::create_hard_link(program, install_ / "tarnwell", not_linked);
    if (not_linked) fs::copy_file(program, install_ / "tarnwell");
  }

  std::vector<std::string> GameCommand() const {
    return {(install_ / "tarnwell").string(), "--guest_demo_frames=30"};
  }
  std::vector<std::string> GameEnvironment(const fs::path& image) const {
    return {"TW_INSTALL_ISO=" + image.string(), "XDG_RUNTIME_DIR=" + (root_ / "xdg").string()};
  }
  int RunGame(const fs::path& image, std::chrono::seconds timeout) {
    return RunProgram(GameCommand(), install_, GameEnvironment(image), timeout);
  }

  // The stand-in default.xex of a region's program ("eu" or "usa"), written into `tree`.
  void WriteStandinXex(const fs::path& tree, const char* region = "eu") {
    fs::create_directories(tree);
    ASSERT_EQ(RunProgram({TW_MAKE_STANDIN_XEX, region, (tree / "default.xex").string()}, root_, {},
                         std::chrono::seconds(30)),
              0);
  }

  std::string Log() { return ReadText(install_ / "logs" / "tarnwell.log"); }

  // Writes a disc image of the European stand-in default.xex and data files of these sizes,
  // whose bytes come from `seed`: the discs of two seeds have equal file sizes and other bytes.
  // Returns the folder it was made from, which holds what the disc holds.
  fs::path WriteDisc(std::uint8_t seed, const std::vector<std::size_t>& sizes,
                     const fs::path& image) {
    const fs::path folder = root_ / ("disc" + std::to_string(seed));
    WriteStandinXex(folder);
    fs::create_directories(folder / "media");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      WriteFile(folder / "media" / ("part" + std::to_string(i) + ".big"),
                PatternBytes(sizes[i], static_cast<std::uint8_t>(seed + i)));
    }
    EXPECT_EQ(RunProgram({TW_DISC_IMAGE_WRITER, "--folder", folder.string(), image.string()}, root_,
                         {}, std::chrono::seconds(30)),
              0);
    return folder;
  }

  // Starts `program` of the installation installing `image` unattended, its log in `log`.
  pid_t StartInstall(const fs::path& program, const fs::path& image, const fs::path& log,
                     const std::vector<std::string>& extra_environment = {}) {
    std::vector<std::string> environment = GameEnvironment(image);
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    return StartProgram({program.string(), "--guest_demo_frames=5", "--log_file=" + log.string()},
                        install_, environment);
  }

  fs::path install_;
};

// Waits until the file at `log` holds `text`; false when it did not in `timeout`.
bool WaitForLogLine(const fs::path& log, const std::string& text, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ReadText(log).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(ProgramInstallTest, InstallsTheImageFromTheEnvironmentAndRunsTheGame) {
  // A folder of game data with empty files among the others, written as the demo writes it;
  // enough files that the writer's sort of its regions does not keep their order.
  const fs::path tree = root_ / "tree";
  WriteStandinXex(tree);
  fs::create_directories(tree / "media");
  WriteFile(tree / "media" / "intro.bik", PatternBytes(300000, 3));
  WriteFile(tree / "game.cfg", Bytes("[game]\n"));
  for (std::uint8_t i = 10; i < 30; ++i) {
    WriteFile(tree / "media" / ("empty" + std::to_string(i) + ".bin"), {});
    WriteFile(tree / "media" / ("clip" + std::to_string(i) + ".bik"), PatternBytes(1000 + i, i));
  }
  const fs::path image = root_ / "tarnwell.iso";
  ASSERT_EQ(RunProgram({TW_DISC_IMAGE_WRITER, "--folder", tree.string(), image.string()}, root_, {},
                       std::chrono::seconds(30)),
            0);

  // The shipped program has no stop hook: the kill tests' variable changes nothing.
  std::vector<std::string> environment = GameEnvironment(image);
  environment.push_back("TW_TEST_INSTALL_STOP_AT=0");
  EXPECT_EQ(RunProgram(GameCommand(), install_, environment, std::chrono::seconds(120)), 0)
      << Log();
  EXPECT_EQ(FolderContents(install_ / "assets"), FolderContents(tree));
  const std::string log = Log();
  EXPECT_NE(log.find("Installing game data from TW_INSTALL_ISO=" + image.string()),
            std::string::npos);
  EXPECT_NE(log.find("Extracted 43 files"), std::string::npos) << log;
}

// Links already in the game data folder where the image has a file, a folder, or a folder
// above one: the install replaces them with real files and folders, and leaves what they point
// to outside the folder as it was.
TEST_F(ProgramInstallTest, LinksInTheGameDataFolderAreReplacedNotFollowed) {
  const fs::path tree = root_ / "tree";
  WriteStandinXex(tree);
  fs::create_directories(tree / "data");
  fs::create_directories(tree / "media" / "movies");
  WriteFile(tree / "game.cfg", Bytes("[game]\n"));
  WriteFile(tree / "data" / "level.cfg", Bytes("[level]\n"));
  WriteFile(tree / "media" / "movies" / "intro.bik", PatternBytes(70000, 4));
  const fs::path image = root_ / "tarnwell.iso";
  WriteImage(root_,
             {{"default.xex", tree / "default.xex"},
              {"game.cfg", tree / "game.cfg"},
              {"data/level.cfg", tree / "data" / "level.cfg"},
              {"media/movies/intro.bik", tree / "media" / "movies" / "intro.bik"}},
             image);

  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "data");
  fs::create_directories(outside / "media" / "movies");
  WriteFile(outside / "game.cfg", Bytes("the player's own file"));
  WriteFile(outside / "data" / "level.cfg", Bytes("the player's own level"));
  WriteFile(outside / "media" / "movies" / "intro.bik", Bytes("the player's own movie"));
  const auto outside_before = FolderContents(outside);
  const fs::path assets = install_ / "assets";
  fs::create_directories(assets);
  for (const char* name : {"game.cfg", "data", "media"}) {
    fs::create_symlink(outside / name, assets / name);
  }

  EXPECT_EQ(RunGame(image, std::chrono::seconds(120)), 0) << Log();
  EXPECT_EQ(FolderContents(outside), outside_before);
  EXPECT_EQ(FolderContents(assets), FolderContents(tree));
}

// Images the installer cannot use, or cannot install: the program logs why, opens the wizard for
// the player, and writes nothing into the game data folder. The other release's disc is one of
// them: the install goes on in the running program, which cannot run it.
TEST_F(ProgramInstallTest, BrokenImageLeavesTheProgramInTheWizardAndWritesNothing) {
  const fs::path tree = root_ / "tree";
  WriteStandinXex(tree);
  auto disc_of = [&](const char* region) {
    return [&, region](const fs::path& image) {
      const fs::path regional = root_ / region;
      WriteStandinXex(regional, region);
      WriteImage(root_, {{"default.xex", regional / "default.xex"}}, image);
    };
  };
  const struct {
    std::string what;
    std::function<void(const fs::path&)> write;
    std::string failure;
    const char* program = TW_GAME_PROGRAM;
  } cases[] = {
      {"the USA disc for tarnwell", disc_of("usa"),
       "This is the USA disc; start tarnwell_usa (tarnwell runs the European disc)."},
      {"the European disc for tarnwell_usa", disc_of("eu"),
       "This is the European disc; start tarnwell (tarnwell_usa runs the USA disc).",
       TW_GAME_PROGRAM_USA},
      {"the game data folder is a file",
       [&](const fs::path& image) {
         disc_of("eu")(image);
         WriteFile(install_ / "assets", Bytes("a file"));
       },
       "Unable to create " + (install_ / "assets").string() + ": " +
           (install_ / "assets").string() + " is a file, not a folder."},
      {"no disc image", [](const fs::path& image) { WriteFile(image, PatternBytes(0x20000, 9)); },
       "The selected file is not an Xbox 360 disc image"},
      // Its sizes add up to 160 GiB, which is no reason to ask for disk space.
      {"40 files of almost 4 GiB in a small image",
       [&](const fs::path& image) {
         tw::disc::DiscImageBuilder builder;
         const std::vector<std::uint8_t> xex = ReadFile(tree / "default.xex");
         const std::uint32_t sector = builder.Add(xex);
         std::vector<tw::disc::DirectoryEntry> entries = {
             {"default.xex", sector, static_cast<std::uint32_t>(xex.size()), 0}};
         for (std::uint32_t i = 0; i < 40; ++i) {
           entries.push_back({"data" + std::to_string(i) + ".big", sector + i, 0xFFFFFFF0, 0});
         }
         const auto table = tw::disc::EncodeDirectoryTable(entries);
         builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
         std::string error;
         ASSERT_TRUE(builder.Save(image, error)) << error;
       },
       "Unexpected end of disc image while extracting data0.big."},
      // Opening a pipe would wait for a writer, and the wizard would never come.
      {"a pipe",
       [](const fs::path& image) {
         fs::remove(image);
         ASSERT_EQ(mkfifo(image.c_str(), 0644), 0);
       },
       "Unable to open " + (root_ / "broken.iso").string() + ": it is not a regular file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install_ / "logs");
    fs::remove_all(install_ / "assets");
    UseProgram(c.program);
    const fs::path image = root_ / "broken.iso";
    c.write(image);
    const pid_t pid = StartProgram(GameCommand(), install_, GameEnvironment(image));
    ASSERT_GT(pid, 0);
    // Every line reaches the log file as it is logged: once the wizard's line
    // is there, the program has gone on to the wizard, which waits for the player.
    const std::string wizard = "launching the disc image installer";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool running = true;
    while (Log().find(wizard) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           (running = waitpid(pid, &status, WNOHANG) == 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    running = running && waitpid(pid, &status, WNOHANG) == 0;
    if (running) StopProgram(pid);
    EXPECT_TRUE(running) << "the wizard keeps the program running";
    const std::string log = Log();
    const std::string failure = "Automated game data installation failed: " + c.failure;
    EXPECT_NE(log.find(failure), std::string::npos) << log;
    EXPECT_LT(log.find(failure), log.find(wizard)) << log;
    EXPECT_EQ(log.find("Not enough free disk space"), std::string::npos) << log;
    EXPECT_EQ(FolderContents(install_ / "assets"), (std::map<std::string, std::string>{}));
  }
}

// The program is killed (SIGKILL) at several points of an unattended
// install: before the first file, inside the first big file, after the big
// files, and with default.xex written but not yet in place. No kill may leave
// default.xex beside an incomplete file, and the next start ends the install
// with an exact copy of the image's files. The program is the kill tests' own
// build of tarnwell, which stops itself where TW_TEST_INSTALL_STOP_AT says.
TEST_F(ProgramInstallTest, KilledInstallResumesToAnExactCopy) {
  const fs::path tree = root_ / "tree";
  WriteStandinXex(tree);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> data = {
      {"media/intro.big", PatternBytes(9 * 1024 * 1024, 1)},
      {"media/music.big", PatternBytes(6 * 1024 * 1024 + 123, 2)},
      {"data/level.cfg", Bytes("[level]\nstart = 1\n")},
      {"data/empty.bin", {}},
  };
  std::vector<std::pair<std::string, fs::path>> files = {{"default.xex", tree / "default.xex"}};
  std::uint64_t data_bytes = 0;
  for (const auto& [path, bytes] : data) {
    fs::create_directories((tree / path).parent_path());
    WriteFile(tree / path, bytes);
    files.push_back({path, tree / path});
    data_bytes += bytes.size();
  }
  const fs::path image = root_ / "tarnwell.iso";
  WriteImage(root_, files, image);
  const std::uint64_t total = data_bytes + fs::file_size(tree / "default.xex");
  UseProgram(TW_STOP_HOOK_PROGRAM);

  const fs::path assets = install_ / "assets";
  auto whole_copy = [&] {
    for (const auto& [path, host] : files) {
      if (!fs::exists(assets / path) || ReadFile(assets / path) != ReadFile(host)) return false;
    }
    return true;
  };
  // Whether a file of the image lies there cut short (the kill points inside a
  // file check that they are).
  auto partial_file = [&] {
    for (const auto& [path, host] : files) {
      std::error_code ec;
      const auto size = fs::file_size(assets / path, ec);
      if (!ec && size < fs::file_size(host)) return true;
    }
    return fs::exists(assets / "default.xex.partial");
  };
  const struct {
    const char* what;
    std::uint64_t stop_at;
    bool leaves_partial_file;
  } kills[] = {
      {"before the first file", 0, false},
      {"inside the first big file", 4 * 1024 * 1024 + 1, true},
      {"after the big files", data_bytes, false},
      {"default.xex written, not in place", total, true},
  };
  for (const auto& k : kills) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> environment = GameEnvironment(image);
    environment.push_back("TW_TEST_INSTALL_STOP_AT=" + std::to_string(k.stop_at));
    const pid_t pid = StartProgram(GameCommand(), install_, environment);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(KillWhenStopped(pid, std::chrono::seconds(60))) << Log();
    EXPECT_FALSE(fs::exists(assets / "default.xex"));
    if (k.leaves_partial_file) {
      EXPECT_TRUE(partial_file());
    }
  }

  EXPECT_EQ(RunGame(image, std::chrono::seconds(120)), 0) << Log();
  EXPECT_TRUE(whole_copy());
  EXPECT_FALSE(fs::exists(assets / "default.xex.partial"));
}

// The player's case: an install killed after the data files of one disc, then started with
// another disc whose files have the same sizes. The game data is then the second disc's alone,
// and the killed program's install lock did not hold the second one up.
TEST_F(ProgramInstallTest, KilledInstallResumedFromAnotherDiscHoldsOnlyThatDisc) {
  constexpr std::size_t kBig = 5 * 1024 * 1024;
  constexpr std::size_t kLevel = 100000;
  const fs::path first = WriteDisc(1, {kBig, kLevel}, root_ / "first.iso");
  const fs::path second = WriteDisc(7, {kBig, kLevel}, root_ / "second.iso");
  UseProgram(TW_STOP_HOOK_PROGRAM);

  std::vector<std::string> environment = GameEnvironment(root_ / "first.iso");
  environment.push_back("TW_TEST_INSTALL_STOP_AT=" + std::to_string(kBig + kLevel));
  const pid_t pid = StartProgram(GameCommand(), install_, environment);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(KillWhenStopped(pid, std::chrono::seconds(60))) << Log();
  const fs::path assets = install_ / "assets";
  ASSERT_EQ(ReadFile(assets / "media" / "part0.big"), ReadFile(first / "media" / "part0.big"));
  ASSERT_FALSE(fs::exists(assets / "default.xex"));

  EXPECT_EQ(RunGame(root_ / "second.iso", std::chrono::seconds(120)), 0) << Log();
  EXPECT_EQ(FolderContents(assets), FolderContents(second));
  EXPECT_EQ(Log().find("Another program is installing"), std::string::npos) << Log();
}

// Two programs started together, each installing a disc unattended into the same folder: of the
// same disc, and of two discs whose files have equal sizes and other bytes. One install runs at
// a time, so the folder ends as one disc's exact copy; the program that installed it says so,
// and the other says that it took the data another program installed (or found it in place at
// its start). Both then play it.
TEST_F(ProgramInstallTest, TwoInstallsAtOnceLeaveOneDiscAndTellWhoInstalledIt) {
  // Enough bytes that one install is still running when the other program gets to its own.
  const std::vector<std::size_t> sizes = {9 * 1024 * 1024, 100000, 0, 7 * 1024 * 1024 + 5};
  const fs::path disc_a = WriteDisc(1, sizes, root_ / "a.iso");
  const fs::path disc_b = WriteDisc(2, sizes, root_ / "b.iso");
  const auto contents_a = FolderContents(disc_a);
  const auto contents_b = FolderContents(disc_b);
  ASSERT_NE(contents_a, contents_b);
  const fs::path assets = install_ / "assets";
  constexpr int kRounds = 20;
  const struct {
    const char* what;
    fs::path second_image;
  } cases[] = {{"the same disc", root_ / "a.iso"}, {"two discs", root_ / "b.iso"}};
  for (const auto& c : cases) {
    int waited = 0;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      fs::remove_all(assets);
      struct Start {
        fs::path image;
        fs::path log;
        pid_t pid = -1;
        int exit_code = -1;
      };
      Start programs[] = {{root_ / "a.iso", root_ / "first.log"},
                          {c.second_image, root_ / "second.log"}};
      for (Start& program : programs) {
        fs::remove(program.log);
        program.pid = StartInstall(install_ / "tarnwell", program.image, program.log);
        ASSERT_GT(program.pid, 0);
      }
      for (Start& program : programs) {
        program.exit_code = WaitForExit(program.pid, std::chrono::seconds(120));
      }
      int extracted = 0;
      for (const Start& program : programs) {
        const std::string log = ReadText(program.log);
        EXPECT_EQ(program.exit_code, 0) << log;
        EXPECT_EQ(log.find("installation failed"), std::string::npos) << log;
        if (log.find("Extracted ") != std::string::npos) {
          ++extracted;
          EXPECT_NE(log.find("from " + program.image.string() + " into"), std::string::npos) << log;
          EXPECT_EQ(FolderContents(assets),
                    program.image == root_ / "a.iso" ? contents_a : contents_b);
        } else if (log.find("Installing game data from TW_INSTALL_ISO") != std::string::npos) {
          EXPECT_NE(log.find("The game data in " + assets.string() +
                             " was installed by another program meanwhile; " +
                             program.image.string() + " was not extracted."),
                    std::string::npos)
              << log;
          if (log.find("waiting for it to finish") != std::string::npos) ++waited;
        }
      }
      EXPECT_EQ(extracted, 1);
    }
    // Rounds where each program ran after the other had ended would pass all the above: that the
    // installs overlapped shows in a program that found the other's running and waited for it.
    EXPECT_GT(waited, 0) << c.what << ": no round had one program wait for the other's install";
    std::cout << c.what << ": in " << waited << " of " << kRounds
              << " rounds one program waited for the other's install" << std::endl;
  }
}

// A program that finds another's install running waits for it: here the other (the kill tests'
// build, stopped by its hook inside a file) holds the folder until the test lets it go on, or
// kills it. Continued, it ends its install and the waiting program takes that data; killed, its
// lock goes with it, and the waiting program installs its own disc.
TEST_F(ProgramInstallTest, AnInstallWaitsForTheRunningOneAndNotForAKilledOne) {
  const std::vector<std::size_t> sizes = {5 * 1024 * 1024, 100000};
  const fs::path first = WriteDisc(1, sizes, root_ / "first.iso");
  const fs::path second = WriteDisc(7, sizes, root_ / "second.iso");
  const fs::path stopping = install_ / "tarnwell_stopping";
  std::error_code not_linked;
  fs::create_hard_link(TW_STOP_HOOK_PROGRAM, stopping, not_linked);
  if (not_linked) fs::copy_file(TW_STOP_HOOK_PROGRAM, stopping);
  const fs::path assets = install_ / "assets";
  const std::string waiting =
      "Another program is installing game data into " + assets.string() + "; waiting";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "continued");
    fs::remove_all(assets);
    const fs::path first_log = root_ / "first.log";
    const fs::path second_log = root_ / "second.log";
    fs::remove(first_log);
    fs::remove(second_log);
    const pid_t holder = StartInstall(stopping, root_ / "first.iso", first_log,
                                      {"TW_TEST_INSTALL_STOP_AT=" + std::to_string(1024 * 1024)});
    ASSERT_GT(holder, 0);
    ASSERT_EQ(WaitForStop(holder, std::chrono::seconds(60)), Halt::kStopped) << ReadText(first_log);
    const pid_t waiter = StartInstall(install_ / "tarnwell", root_ / "second.iso", second_log);
    ASSERT_GT(waiter, 0);
    const bool told = WaitForLogLine(second_log, waiting, std::chrono::seconds(60));
    EXPECT_TRUE(told) << "the second program never said it waits:\n" << ReadText(second_log);
    if (killed) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    } else {
      kill(holder, SIGCONT);
      EXPECT_EQ(WaitForExit(holder, std::chrono::seconds(120)), 0) << ReadText(first_log);
    }
    EXPECT_EQ(WaitForExit(waiter, std::chrono::seconds(120)), 0) << ReadText(second_log);
    const std::string log = ReadText(second_log);
    EXPECT_NE(log.find("The other program's install into " + assets.string() + " has ended."),
              std::string::npos)
        << log;
    if (killed) {
      EXPECT_NE(log.find("Extracted 3 files"), std::string::npos) << log;
      EXPECT_EQ(FolderContents(assets), FolderContents(second));
    } else {
      EXPECT_NE(ReadText(first_log).find("Extracted 3 files"), std::string::npos);
      EXPECT_NE(log.find("The game data in " + assets.string() +
                         " was installed by another program meanwhile; " +
                         (root_ / "second.iso").string() + " was not extracted."),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("Extracted"), std::string::npos) << log;
      EXPECT_EQ(FolderContents(assets), FolderContents(first));
    }
  }
}

}  // namespace
}  // namespace tarnwell::testing
