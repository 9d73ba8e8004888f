// Endings of start-up that only the application object sees: a resumed
// start-up that fails, a launch that yields no guest thread, and the launch
// with and without a graphics system to warm up.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "empty_guest_image.h"
#include "rex/cvar.h"
#include "rex/logging.h"
#include "rex/rex_app.h"
#include "rex/system/graphics_system.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "tw/guest/standin_xex.h"

namespace fs = std::filesystem;

// The European stand-in module this test links.
extern const rex::PPCImageInfo TarnwellImageInfo;

namespace {

using shell_test::kEmptyImage;

// An app whose path handling and entry are fixed by its constructor arguments, so one class can
// drive both the direct start-up and the one that is resumed later.
class EndingApp final : public rex::ReXApp {
 public:
  EndingApp(rex::ui::WindowedAppContext& context, std::optional<rex::PathConfig> resume_with,
            std::string entry, const rex::PPCImageInfo& image = kEmptyImage)
      : rex::ReXApp(context, "shell_endings", image),
        resume_with_(std::move(resume_with)),
        entry_(std::move(entry)) {}

 protected:
  // An empty `entry_` leaves the string as the base class passed it in; the tests that rely on
  // this put their file at `default.xex`.
  void OnSelectEntryXex(std::string& entry) override {
    if (!entry_.empty()) {
      entry = entry_;
    }
  }
  std::optional<rex::PathConfig> OnFinalizePaths(const rex::PathConfig& paths,
                                                 rex::ResumeCallback resume) override {
    // Without stored paths, start-up goes straight on with the ones it was given. With them, the
    // hook returns nothing and the deferred call hands the stored paths to `resume` later, on the
    // UI thread.
    if (!resume_with_) {
      return paths;
    }
    // As the installer does after a wizard install whose relaunch failed.
    app_context().CallInUIThreadDeferred(
        [resume = std::move(resume), paths = *resume_with_]() mutable { resume(paths); });
    return std::nullopt;
  }

 private:
  std::optional<rex::PathConfig> resume_with_;
  std::string entry_;
};

// What a presenter-less graphics system and the launch did, in order, and on
// which thread.
struct LaunchEvents {
  // Guards both vectors. A name and its thread id are appended under one lock, so the same index
  // in `names` and `threads` is the same event.
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;
  void Add(std::string name) {
    std::lock_guard lock(mutex);
    names.push_back(std::move(name));
    threads.push_back(std::this_thread::get_id());
  }
};

class HeadlessGraphics final : public rex::system::IGraphicsSystem {
 public:
  // Keeps only a reference, so the `LaunchEvents` must outlive the app and its graphics system;
  // the test declares it before the run.
  explicit HeadlessGraphics(LaunchEvents& events) : events_(events) {}
  std::uint32_t SetupPresentation(rex::ui::WindowedAppContext*) override { return 0; }
  std::uint32_t SetupGuestGpu(rex::runtime::FunctionDispatcher*,
                              rex::system::KernelState*) override {
    return 0;
  }
  bool HasPresenter() const override { return false; }
  void InitializeShaderStorage(const fs::path& cache_root, std::uint32_t title_id,
                               bool blocking) override {
    // Packs the arguments into one string that the test can compare whole: "warm-up 5457080F true
    // false" is title 0x5457080F as eight hex digits, a blocking call, and a cache root that is
    // not empty.
    events_.Add(fmt::format("warm-up {:08X} {} {}", title_id, blocking, cache_root.empty()));
  }
  void Shutdown() override {}

 private:
  LaunchEvents& events_;
};

class HeadlessApp final : public rex::ReXApp {
 public:
  HeadlessApp(rex::ui::WindowedAppContext& context, LaunchEvents& events)
      : rex::ReXApp(context, "shell_headless", TarnwellImageInfo), events_(events) {}

 protected:
  void OnPreSetup(rex::RuntimeConfig& config) override {
    // The config takes ownership of the graphics system, while the event record stays with the
    // test and can still be read after the app is gone.
    config.graphics_system = std::make_unique<HeadlessGraphics>(events_);
  }
  void OnGuestThreadStarting(rex::system::XThread*) override { events_.Add("resume"); }
  void OnGuestThreadExited(rex::system::XThread*) override { events_.Add("exited"); }

 private:
  LaunchEvents& events_;
};

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the six X characters in place, so it needs a writable buffer, and `root_`
    // may be taken from `pattern` only after the call.
    std::string pattern = (fs::temp_directory_path() / "tw_endings_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    log_ = root_ / "endings.log";
    // The flags outlive a single test, so these three are set anew each time, before any app is
    // built, and point into this test's own directory.
    ASSERT_TRUE(rex::cvar::SetFlagByName("log_file", log_.string()));
    ASSERT_TRUE(rex::cvar::SetFlagByName("user_data_root", (root_ / "user").string()));
    ASSERT_TRUE(rex::cvar::SetFlagByName("game_data_root", (root_ / "assets").string()));
    // Boxes then show up in the log as "Message box: ..." lines, which the tests search for.
    setenv("REX_MESSAGE_BOX_LOG_ONLY", "1", 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw when cleaning up fails. It removes symbolic
    // links without following them, so the looping links are no obstacle.
    fs::remove_all(root_, ec);
  }

  // Runs start-up and the message loop as the process entry does.
  int RunApp(std::optional<rex::PathConfig> resume_with, std::string entry = {},
             const rex::PPCImageInfo& image = kEmptyImage) {
    return RunAppOf<EndingApp>(std::move(resume_with), std::move(entry), image);
  }

  // `App` must take the context as its first constructor parameter. The rest is forwarded, so a
  // `LaunchEvents&` arrives as a reference to the caller's object and not as a copy.
  template <typename App, typename... Args>
  int RunAppOf(Args&&... args) {
    rex::ui::SDLWindowedAppContext context;
    if (!context.Initialize()) {
      ADD_FAILURE() << "no display";
      // -1 differs from the 0 and 1 that the tests expect, so a missing display cannot pass for an
      // expected ending.
      return -1;
    }
    auto app = std::make_unique<App>(context, std::forward<Args>(args)...);
    // Stands when `OnInitialize` returns false, in which case the message loop is never entered.
    int exit_code = 1;
    if (app->OnInitialize()) {
      exit_code = context.RunMainMessageLoop();
    }
    // Functions still queued may refer to the app, so they run before it is destroyed. The app in
    // turn goes before the context it was built with.
    context.ExecutePendingFunctionsFromUIThread(false);
    app->OnDestroy();
    app.reset();
    return exit_code;
  }

  // Writes the European stand-in executable at `relative` under the game data root.
  void WriteStandinEntry(const fs::path& relative = "default.xex") {
    const fs::path target = root_ / "assets" / relative;
    // `SetUp` creates only the root, so `assets` and any directory below it, such as `assets/sub`,
    // are made here.
    fs::create_directories(target.parent_path());
    std::string error;
    // A fatal assertion leaves only this helper, which is why callers wrap it in
    // `ASSERT_NO_FATAL_FAILURE`.
    ASSERT_TRUE(tw::guest::WriteStandinXex(tw::guest::Region::kEurope, target, &error)) << error;
  }

  std::string Log() const {
    // Brings buffered lines to the file before it is read.
    rex::FlushLogging();
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path log_;
};

// A game data root that is missing, or one that cannot be looked at (with the cause), ends the
// resumed start-up with 1; so does an entry that cannot be looked at.
TEST_F(EndingTest, FailedRuntimeConstructionInTheResumePathExitsWithOne) {
  const fs::path loop = root_ / "loop";
  // A link that names itself can never be resolved, so looking at it gives an error rather than a
  // plain "not found".
  fs::create_symlink(loop, loop);
  const struct {
    const char* what;
    fs::path root;
    std::string message;
  } cases[] = {
      {"missing", root_ / "not there",
       "--game_data_root does not exist: " + (root_ / "not there").string()},
      {"a loop of links", loop,
       "--game_data_root cannot be used: " + loop.string() +
           ": its path goes round in a loop of links"},
      {"an entry in a loop of links", root_ / "assets",
       "Entrypoint XEX cannot be read: " + (root_ / "assets" / "default.xex").string() +
           ": its path goes round in a loop of links"},
  };
  fs::create_directories(root_ / "assets");
  // Here the root is a real directory and only the entry loops, so start-up gets past the root
  // check and fails on the file.
  fs::create_symlink(root_ / "assets" / "default.xex", root_ / "assets" / "default.xex");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rex::PathConfig paths;
    paths.game_data_root = c.root;
    EXPECT_EQ(RunApp(paths), 1);
    // Each case has its own message, so a line logged by an earlier case cannot satisfy a later
    // one.
    EXPECT_NE(Log().find("[error] " + c.message), std::string::npos) << Log();
    EXPECT_NE(Log().find("Message box: " + c.message), std::string::npos) << Log();
  }
}

TEST_F(EndingTest, NoGameDataRootAndNoSubclassDefaultExitsWithOne) {
  ASSERT_TRUE(rex::cvar::SetFlagByName("game_data_root", ""));
  EXPECT_EQ(RunApp(std::nullopt), 1);
  EXPECT_NE(Log().find("--game_data_root was not provided."), std::string::npos) << Log();
}

TEST_F(EndingTest, WithoutAGpuPluginTheGameRunsToItsEndWithoutWarmUp) {
  ASSERT_TRUE(rex::cvar::SetFlagByName("gpu_plugin", ""));
  ASSERT_TRUE(rex::cvar::SetFlagByName("guest_demo_frames", "3"));
  ASSERT_NO_FATAL_FAILURE(WriteStandinEntry());
  EXPECT_EQ(RunApp(std::nullopt, {}, TarnwellImageInfo), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Execution complete"), std::string::npos) << log;
  EXPECT_EQ(log.find("Initializing shader storage"), std::string::npos) << log;
}

TEST_F(EndingTest, WithoutAnImGuiDrawerTheWarmUpRunsOnTheUiThreadBeforeTheResume) {
  ASSERT_TRUE(rex::cvar::SetFlagByName("guest_demo_frames", "3"));
  ASSERT_NO_FATAL_FAILURE(WriteStandinEntry());
  LaunchEvents events;
  EXPECT_EQ(RunAppOf<HeadlessApp>(events), 0) << Log();
  // Fatal on a mismatch, because the lines below index `threads` and need at least two events.
  ASSERT_EQ(events.names,
            (std::vector<std::string>{"warm-up 5457080F true false", "resume", "exited"}));
  // `RunAppOf` runs the message loop on the calling thread, so the test's own thread is the UI
  // thread.
  EXPECT_EQ(events.threads[0], std::this_thread::get_id());
  EXPECT_EQ(events.threads[1], std::this_thread::get_id());
  EXPECT_NE(Log().find("Initializing shader storage for title 5457080F..."), std::string::npos)
      << Log();
}

// The player of a program without a console learns of it from a box, too.
TEST_F(EndingTest, LaunchWithoutAGuestThreadExitsWithOneAndABox) {
  ASSERT_NO_FATAL_FAILURE(WriteStandinEntry());
  // The executable on disk is valid, but the app is built with the default `kEmptyImage`, so the
  // load succeeds and the launch yields no thread.
  EXPECT_EQ(RunApp(std::nullopt), 1);
  EXPECT_NE(Log().find("[error] Failed to launch module"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Message box: Failed to launch module"), std::string::npos) << Log();
}

TEST_F(EndingTest, EntryChosenBySubclassIsFoundUnderTheRootAndLoadedByItsGuestPath) {
  // No `default.xex` is written here, so the load can succeed only if the subclass's choice is
  // used.
  ASSERT_NO_FATAL_FAILURE(WriteStandinEntry(fs::path("sub") / "x.xex"));
  // The launch then fails on the empty module; the load itself must succeed.
  EXPECT_EQ(RunApp(std::nullopt, "game:\\sub\\x.xex"), 1);
  const std::string log = Log();
  EXPECT_EQ(log.find("Entrypoint XEX not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to load XEX"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to launch module"), std::string::npos) << log;

  // `sub` exists from the first half, so only the file is missing. The message must show the host
  // path that the guest path `game:\sub\missing.xex` maps to.
  EXPECT_EQ(RunApp(std::nullopt, "game:\\sub\\missing.xex"), 1);
  EXPECT_NE(Log().find("Entrypoint XEX not found: " +
                       (root_ / "assets" / "sub" / "missing.xex").string()),
            std::string::npos)
      << Log();
}

}  // namespace
