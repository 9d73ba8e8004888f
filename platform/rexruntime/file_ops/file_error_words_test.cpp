// The causes of failed file operations as a player reads them.
#include "file_error_words.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder named by process id and test name, so tests running side by side
// do not share one. It holds a real folder and a file named "logs", which the expected causes
// depend on.
class FileErrorWordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("rex_file_error_words_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "folder");
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // test looks at it.
    std::ofstream(root_ / "logs") << "a file where a folder belongs";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

// The errors are handed in, not provoked; what lies on disk under root_ picks the words. ENOENT
// for "missing/x" names the absent folder, but for "folder/x", whose folder exists, it says that
// the file itself does not.
TEST_F(FileErrorWordsTest, EachErrorHasItsCauseAndThePathTellsWhichPartIsWrong) {
  const struct {
    const char* what;
    int error;
    fs::path path;
    std::string cause;
  } cases[] = {
      {"full disk", ENOSPC, root_ / "folder" / "x", "the disk is full"},
      {"quota", EDQUOT, root_ / "x", "the disk space this user may fill is used up"},
      {"file-size limit", EFBIG, root_ / "x",
       "the file would grow larger than this disk or this user may have"},
      {"no permission", EACCES, root_ / "x", "you have no permission to use it"},
      {"not permitted", EPERM, root_ / "x", "you have no permission to use it"},
      {"read-only disk", EROFS, root_ / "x", "the disk is read-only"},
      {"a file on the way", ENOTDIR, root_ / "logs" / "tarnwell.log",
       (root_ / "logs").string() + " is a file, not a folder"},
      {"no file on the way any more", ENOTDIR, root_ / "folder" / "x",
       "a part of its path is a file, not a folder"},
      {"a folder", EISDIR, root_ / "folder", "it is a folder, not a file"},
      {"missing folder", ENOENT, root_ / "missing" / "x",
       "the folder " + (root_ / "missing").string() + " does not exist"},
      {"missing file", ENOENT, root_ / "folder" / "x", "it does not exist"},
      {"an error without words of its own", EINVAL, root_ / "x", "invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rex::FileErrorCause(c.error, c.path), c.cause);
  }
}

// The errors as the calls that meet them report them.
TEST_F(FileErrorWordsTest, ErrorsOfRealCallsGetTheirCauses) {
  // /dev/full opens normally and fails every write with ENOSPC, so no real disk has to be filled.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_LT(::write(full, "x", 1), 0);
  EXPECT_EQ(rex::FileErrorCause(errno, "/dev/full"), "the disk is full");
  ::close(full);

  std::error_code ec;
  // The overload with an error code reports through ec instead of throwing; "logs" is a file, so
  // opening anything below it fails.
  fs::directory_iterator(root_ / "logs" / "sub", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(rex::FileErrorCause(ec, root_ / "logs" / "sub"),
            (root_ / "logs").string() + " is a file, not a folder");

  // An error of the future category is not an errno value, so its number must not be looked up as
  // one; the message is expected unchanged.
  const std::error_code other = std::make_error_code(std::future_errc::broken_promise);
  EXPECT_EQ(rex::FileErrorCause(other, root_), other.message());
}

// A disk whose table of files is full, which gives the same errno as a full one: a small file
// system of the test's own (a tmpfs with room for four files, in a mount namespace of a child
// process, so nothing outside it sees the mount), filled with empty files.
TEST_F(FileErrorWordsTest, ADiskWithoutRoomForMoreFilesIsToldFromAFullOne) {
  const fs::path disk = root_ / "small disk";
  fs::create_directories(disk);
  // Carries the cause from the child, which alone sees the small disk, back to the parent, where
  // the expectations run.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // 0: a cause was written; 2: no file system of its own could be made here.
    const bool own_namespace =
        ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    // The mounts are made private first, or the tmpfs could spread to the namespace this one was
    // copied from. The child leaves through _exit, so it runs neither the parent's test cleanup
    // nor TearDown.
    if (!own_namespace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,nr_inodes=4") != 0) {
      ::_exit(2);
    }
    int error = 0;
    // Stops at the first open that fails and keeps its errno; the bound of 100 ends the loop if
    // the limit on files does not hold, and error then stays 0.
    for (int i = 0; i < 100 && error == 0; ++i) {
      const fs::path file = disk / std::to_string(i);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        error = errno;
      } else {
        ::close(fd);
      }
    }
    // Has to run in the child while the tmpfs is mounted, because the same path in the parent is
    // an ordinary folder on the normal disk.
    const std::string cause = rex::FileErrorCause(error, disk / "one more");
    const ssize_t written = ::write(report[1], cause.data(), cause.size());
    ::_exit(written == static_cast<ssize_t>(cause.size()) ? 0 : 1);
  }
  ::close(report[1]);
  std::string cause;
  char buffer[256];
  // Reads until end of file, which comes only because the parent closed its own write end above
  // and the child's closes when it exits.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) cause.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The skip waits until the child has been reaped, so none is left behind.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(cause, "the disk has no room for more files");
}

}  // namespace
