// The update check, download and failed-update notice in process, against
// the native HTTPS test server on localhost, with its certificate trusted
// only in this test's Wine prefix. Dialogs are driven from a second thread.
#include "update_check.h"

#include <gtest/gtest.h>
#include <windows.h>
// Common controls need windows.h first.
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/text.h"
#include "https_client.h"
#include "https_test_support.h"
#include "sha256_file.h"
#include "update_download.h"
#include "wait_until.h"
#include "wide_text.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using launcher::HttpsTarget;
using launcher::Utf8ToWide;
using launcher_test::ControlText;
using launcher_test::ForgetFile;
using launcher_test::HttpsPort;
using launcher_test::HttpsUrl;
using launcher_test::PressButton;
using launcher_test::ReadFileBytes;
using launcher_test::ServedRequests;
using launcher_test::ServeFile;
using launcher_test::TempFolder;
using launcher_test::WaitForTopLevel;
using launcher_test::WaitUntil;
using launcher_test::WriteFileBytes;
using nlohmann::json;

// The upper limit for one wait, not a delay: the waits end as soon as what they look for appears.
constexpr DWORD kWindowTimeoutMs = 20000;
// Serves both as the path that the test server answers and as the path that the update check asks
// for, so the two cannot drift apart.
constexpr const char* kQuery = "/repos/Brassmoth/TWRecomp/releases/latest";
// The window class that Windows gives to dialogs, message boxes included. The tests therefore tell
// the update's dialogs apart by their titles.
constexpr const wchar_t* kDialogClass = L"#32770";
constexpr int kProgressId = 800;
constexpr int kStatusId = 801;
// Not the same as IDCANCEL, the command that Esc sends. The cancel test relies on this difference
// to press the button and to imitate the key separately.
constexpr int kCancelId = 802;
// Of the bar's 1000 steps: about 150 KB of a 3 MB download, which a slow server's 16 KB pieces
// reach only after several of them.
constexpr LRESULT kProgressPastEsc = 50;

HttpsTarget Target(const std::string& path) {
  return HttpsTarget{L"localhost", HttpsPort(), Utf8ToWide(path)};
}

// A release archive of about `size` bytes: one stored entry.
std::string Archive(std::size_t size) {
  // The bytes follow a fixed formula, so every run gets the same archive and digest. The entry is
  // stored, not compressed, which keeps the archive near the size asked for; the slow downloads
  // need that size to last long enough.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return launcher::testing::BuildZip({{"TWRecomp/PlayTarnwell.exe", bytes, false}});
}

// The hashing function takes a file, so the bytes go through a temporary one. A failure gives an
// empty text, which Offer would pass on as a release without a digest.
std::string Sha256(const std::string& bytes) {
  TempFolder folder(L"tw-sha");
  const fs::path file = folder.path() / L"bytes";
  WriteFileBytes(file, bytes);
  return launcher::Sha256OfFile(file.wstring()).value_or("");
}

json Asset(const std::string& path, const std::string& digest = {}) {
  // The name is what follows the last slash: /files/TWRecomp-v2.1.zip becomes TWRecomp-v2.1.zip.
  json asset = {{"name", path.substr(path.rfind('/') + 1)},
                {"browser_download_url", HttpsUrl(path)}};
  // Without a digest the field is left out altogether, not sent empty. That makes the update check
  // look for a checksum file among the assets.
  if (!digest.empty()) asset["digest"] = "sha256:" + digest;
  return asset;
}

std::string ReleaseJson(const std::string& tag, const std::vector<json>& assets) {
  return json{{"tag_name", tag}, {"name", "Release " + tag}, {"assets", json(assets)}}.dump(2);
}

// This test program in its --https-get mode; its exit code.
DWORD FetchInFreshProcess(const std::string& url) {
  // A separate process starts without any connection or certificate state of this one, so its
  // answer depends on what is trusted at the moment it runs.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // CreateProcessW may write to its command line, so it has to be a modifiable string. The quotes
  // keep a program path with spaces in one piece.
  std::wstring command = L"\"" + std::wstring(self) + L"\" --https-get " + Utf8ToWide(url);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    // Neither 0 nor 3, the two codes the certificate test expects, so a process that did not start
    // cannot pass for a result.
    return 9999;
  }
  WaitForSingleObject(process.hProcess, kWindowTimeoutMs);
  // If the wait times out, the code stays STILL_ACTIVE, which also matches neither expected
  // result.
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(CertificateValidationTest, RefusesTheServerUntilItsCertificateIsTrusted) {
  ServeFile("/hello.txt", "hello");
  ASSERT_TRUE(launcher_test::TrustServerCertificate(false));
  const DWORD untrusted = FetchInFreshProcess(HttpsUrl("/hello.txt"));
  // Trust is restored before the first result is checked, so a failed expectation does not leave
  // the certificate untrusted for the tests that follow.
  ASSERT_TRUE(launcher_test::TrustServerCertificate(true));
  EXPECT_EQ(untrusted, 3u);
  EXPECT_EQ(FetchInFreshProcess(HttpsUrl("/hello.txt")), 0u);
  // The same request now also succeeds inside this process, which is how the remaining tests make
  // theirs.
  EXPECT_EQ(launcher::HttpsGet(Target("/hello.txt")), "hello");
}

// Each case shapes the server's answer and says whether an update is found and with which digest.
// A missing digest does not hide an update, but an answer that is incomplete, too long or an error
// does.
TEST(QueryUpdateTest, FindsNewerReleasesWithTheirDigest) {
  const std::string digest(64, 'c');
  const std::string zip = "/files/TWRecomp-v2.1.zip";
  struct Case {
    const char* label;
    std::function<void()> serve;
    bool found;
    std::string sha256;
  };
  // The version parts are compared as numbers: v2.0.11 is not newer, v2.0.12 and v2.1 are,
  // although v2.1 has fewer parts.
  const Case cases[] = {
      {"same version", [&] { ServeFile(kQuery, ReleaseJson("v2.0.11", {Asset(zip, digest)})); },
       false, ""},
      {"newer with the asset's digest",
       [&] { ServeFile(kQuery, ReleaseJson("v2.1", {Asset(zip, digest)})); }, true, digest},
      {"newer with a checksum file",
       [&] {
         // The first asset has no digest of its own, so the checksum file has to supply it. Of
         // that file's line only the 64 digits are taken, and they come back in lower case.
         ServeFile(kQuery, ReleaseJson("v2.1", {Asset(zip), Asset(zip + ".sha256")}));
         ServeFile(zip + ".sha256", std::string(64, 'D') + "  TWRecomp-v2.1.zip\n");
       },
       true, std::string(64, 'd')},
      {"checksum file missing",
       [&] {
         // The release still lists the checksum file, but the server no longer has it. The update
         // is reported with an empty digest, and it is the later download flow that refuses to
         // install it.
         ServeFile(kQuery, ReleaseJson("v2.1", {Asset(zip), Asset(zip + ".sha256")}));
         ForgetFile(zip + ".sha256");
       },
       true, ""},
      {"newer without an archive",
       [&] { ServeFile(kQuery, ReleaseJson("v2.1", {Asset("/files/notes.txt")})); }, false, ""},
      {"error status with a newer release in its body",
       [&] {
         // The body alone would be a valid, much newer release, so only the error status can be
         // what makes the check reject it.
         ServeFile(kQuery, ReleaseJson("v9", {Asset(zip, digest)}));
         ServeFile(kQuery, "500", ".status");
       },
       false, ""},
      {"redirect",
       [&] {
         // For a redirect the served text is the new address. Finding v2.0.12 shows that the check
         // followed it, since the first path has no release to offer.
         ServeFile(kQuery, "https://localhost:" + std::to_string(HttpsPort()) + "/moved",
                   ".location");
         ServeFile("/moved", ReleaseJson("v2.0.12", {Asset(zip, digest)}));
       },
       true, digest},
      {"cut short",
       [&] {
         ServeFile(kQuery, ReleaseJson("v2.1", {Asset(zip, digest)}));
         ServeFile(kQuery, "40", ".truncate");
       },
       false, ""},
      {"not JSON", [&] { ServeFile(kQuery, "<html>rate limited</html>"); }, false, ""},
      // A newer release behind more blanks than any answer has, with and
      // without a length: refused, not read without end.
      {"longer than any answer",
       [&] {
         // Leading blanks are valid in JSON, so a reader without a limit would find the newer
         // release behind them. The rejection therefore comes from the size and not from the
         // format.
         ServeFile(kQuery, std::string(launcher::kMaxHttpsGetBytes, ' ') +
                               ReleaseJson("v2.1", {Asset(zip, digest)}));
       },
       false, ""},
      {"longer than any answer, without a length",
       [&] {
         ServeFile(kQuery, std::string(launcher::kMaxHttpsGetBytes, ' ') +
                               ReleaseJson("v2.1", {Asset(zip, digest)}));
         // With no length announced, the limit has to be applied while the body is being read.
         ServeFile(kQuery, "", ".no-length");
       },
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A case must not inherit the status, redirect or cut of the one before it: a leftover 500
    // would hide the release that the next case expects to be found.
    ForgetFile(kQuery);
    c.serve();
    const auto found = launcher::QueryUpdate(Target(kQuery));
    ASSERT_EQ(found.has_value(), c.found);
    // There is no result to look into when none is expected; reading it would go through an empty
    // optional.
    if (!c.found) continue;
    EXPECT_EQ(found->archive_url, Utf8ToWide(HttpsUrl(zip)));
    EXPECT_EQ(found->archive_sha256, Utf8ToWide(c.sha256));
  }
  const std::vector<std::string> requests = ServedRequests();
  ASSERT_FALSE(requests.empty());
  // The last field of a recorded request is the client's name, so the text after the final space
  // is what the launcher calls itself.
  EXPECT_EQ(requests.back().substr(requests.back().rfind(' ') + 1), "TWLauncher/1.0");
}

// A stand-in for the launcher's main window: counts what the update sends it.
std::atomic<int> g_close_messages{0};
// Atomic like the counter above. Tests set both back to zero before the step they measure, because
// the counts outlive a single test.
std::atomic<int> g_app_messages{0};

// WM_CLOSE is counted and goes no further. The default handling would destroy the window, which
// the tests still need and later destroy themselves.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    ++g_close_messages;
    return 0;
  }
  if (message == WM_APP) ++g_app_messages;
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateTestWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = TestWindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TWUpdateTestWindow";
  // Several tests come through here, and from the second call on the registration fails because
  // the class exists already. That does no harm: the window is created from the class registered
  // first.
  RegisterClassW(&window_class);
  return CreateWindowExW(0, L"TWUpdateTestWindow", L"update test", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                         300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Posted messages reach TestWindowProc only when the thread that owns the window dispatches them.
// This empties the queue and returns without waiting, so it has to come after the work that posts.
void Pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(CheckForUpdateTest, FillsTheStateThenTellsTheWindow) {
  const std::string zip = "/files/TWRecomp-v2.2.zip";
  ForgetFile(kQuery);
  ServeFile(kQuery, ReleaseJson("v2.2", {Asset(zip, std::string(64, 'e'))}));
  HWND window = CreateTestWindow();
  g_app_messages = 0;
  // Runs the check on a thread of its own. This thread handles no messages while it waits in join,
  // so the notice to the window has to be posted; a sent one would block both threads.
  std::thread(launcher::CheckForUpdate, window, Target(kQuery)).join();
  Pump();
  EXPECT_EQ(g_app_messages.load(), 1);
  const launcher::UpdateState& state = launcher::UpdateInfo();
  // The flag is checked before the texts because they mean something only once it is set.
  // UpdateInfo hands out state shared by the whole process, so it stays set after this test.
  ASSERT_TRUE(state.available.load());
  EXPECT_EQ(state.latest_tag, L"v2.2");
  EXPECT_EQ(state.archive_url, Utf8ToWide(HttpsUrl(zip)));
  EXPECT_EQ(state.archive_sha256, std::wstring(64, L'e'));
  DestroyWindow(window);
}

// One run of the update flow with a private temporary folder and a stand-in
// main window; `drive` answers the dialogs from another thread.
class UpdateFlowTest : public testing::Test {
 protected:
  // Points the process's temporary folder at a private one, so the archive, helper and log of a
  // test stay apart from those of others. Both variables are changed because Windows looks at TMP
  // first and then at TEMP.
  void SetUp() override {
    GetEnvironmentVariableW(L"TMP", saved_tmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", saved_temp_, MAX_PATH);
    const std::wstring temp = temp_.path().wstring() + L"\\";
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    window_ = CreateTestWindow();
    g_close_messages = 0;
  }
  void TearDown() override {
    DestroyWindow(window_);
    // The environment belongs to the whole process, so the next test would otherwise be sent to a
    // folder that is only this fixture's.
    SetEnvironmentVariableW(L"TMP", saved_tmp_);
    SetEnvironmentVariableW(L"TEMP", saved_temp_);
  }

  // Puts the shared state where a successful check leaves it, without asking the server. The flag
  // is stored last and with release order, so a thread that sees it with acquire order also sees
  // the texts.
  static void Offer(const std::string& url, const std::string& sha256) {
    launcher::UpdateState& state = launcher::UpdateInfo();
    state.latest_tag = L"v2.1";
    state.archive_url = Utf8ToWide(url);
    state.archive_sha256 = Utf8ToWide(sha256);
    state.available.store(true, std::memory_order_release);
  }

  // RunUpdate shows its dialogs on this thread and does not return until they are answered, so the
  // driver has to be running first. After the join the values it set can be read without a lock,
  // and Pump then delivers a posted WM_CLOSE to the counter.
  void Run(const std::function<void()>& drive) {
    std::thread driver(drive);
    launcher::RunUpdate(window_);
    driver.join();
    Pump();
  }

  // Says Yes to the offer; false when it does not appear.
  static bool Accept() {
    // The title contains the tag that Offer sets, so the two have to be changed together.
    HWND offer = WaitForTopLevel(kDialogClass, L"Update available: v2.1", kWindowTimeoutMs);
    if (offer == nullptr) return false;
    PressButton(offer, IDYES);
    return true;
  }

  // The failure box's text after it appeared (it is then dismissed).
  static std::wstring FailureText() {
    HWND box = WaitForTopLevel(kDialogClass, L"Update failed", kWindowTimeoutMs);
    // A recognizable text instead of an empty one, so that a failed comparison says that no box
    // came.
    if (box == nullptr) return L"<no failure message>";
    // Read before OK is pressed, because the box and its text are gone afterwards.
    const std::wstring text = launcher_test::LongestStaticText(box);
    PressButton(box, IDOK);
    return text;
  }

  fs::path Temp(const wchar_t* name) const { return temp_.path() / name; }

  TempFolder temp_{L"tw-update-flow"};
  HWND window_ = nullptr;
  wchar_t saved_tmp_[MAX_PATH] = {};
  wchar_t saved_temp_[MAX_PATH] = {};
};

TEST_F(UpdateFlowTest, DownloadsChecksAndHandsOverToTheHelper) {
  const std::string bytes = Archive(700 * 1024);
  const std::string digest = Sha256(bytes);
  struct Case {
    const char* label;
    std::function<std::string()> serve;  // returns the path to offer
  };
  // The same bytes arrive in three ways, and the outcome has to be the same for all of them.
  const Case cases[] = {
      {"direct",
       [&] {
         ServeFile("/files/TWRecomp-v2.1.zip", bytes);
         return std::string("/files/TWRecomp-v2.1.zip");
       }},
      {"redirected",
       [&] {
         ServeFile("/files/TWRecomp-v2.1.zip", bytes);
         ServeFile("/download/TWRecomp-v2.1.zip", HttpsUrl("/files/TWRecomp-v2.1.zip"),
                   ".location");
         return std::string("/download/TWRecomp-v2.1.zip");
       }},
      {"without a length",
       [&] {
         ServeFile("/plain/TWRecomp-v2.1.zip", bytes);
         // The download cannot know its total size here, so it has to recognize the end of the
         // archive without one.
         ServeFile("/plain/TWRecomp-v2.1.zip", "", ".no-length");
         return std::string("/plain/TWRecomp-v2.1.zip");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    // A record left by the previous case would satisfy the wait below at once and be compared in
    // place of the new one.
    fs::remove(Temp(L"helper-record.txt"), ignored);
    g_close_messages = 0;
    Offer(HttpsUrl(c.serve()), digest);
    bool accepted = false;
    Run([&] { accepted = Accept(); });
    ASSERT_TRUE(accepted);
    // After a success the archive stays in the temporary folder, since the helper has yet to
    // unpack it.
    EXPECT_EQ(ReadFileBytes(Temp(L"tw1_update.zip")), bytes);
    EXPECT_TRUE(fs::exists(Temp(L"tw1_update_helper.exe")));
    // The launcher asks its window to close exactly once, and only after a successful handover;
    // the failure cases expect no such message.
    EXPECT_EQ(g_close_messages.load(), 1);

    // The stand-in helper records how it was started.
    std::string record;
    // The helper is a separate process, so its record may appear only some time after RunUpdate
    // has returned.
    WaitUntil(
        [&] {
          record = ReadFileBytes(Temp(L"helper-record.txt"));
          return !record.empty();
        },
        kWindowTimeoutMs);
    const std::string temp = launcher_test::ToUtf8(temp_.path().wstring());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The folder to update is that of the running program, which in this test is the test program
    // itself.
    const std::string folder = launcher_test::ToUtf8(fs::path(self).parent_path().wstring());
    const std::size_t line_end = record.find('\n');
    ASSERT_NE(line_end, std::string::npos) << record;
    // The expected command line holds the helper, the archive and the folder in quotes, then the
    // process id and the digest without any.
    EXPECT_EQ(record.substr(0, line_end), "\"" + temp +
                                              "\\tw1_update_helper.exe\" --apply-update \"" + temp +
                                              "\\tw1_update.zip\" \"" + folder + "\" " +
                                              std::to_string(GetCurrentProcessId()) + " " + digest);
    // The second line lies between the first two line ends. In "ab", newline, "cd", newline they
    // are at 2 and 5, so the text starts at 3 and has 5 - 2 - 1 = 2 characters.
    const std::string working =
        record.substr(line_end + 1, record.find('\n', line_end + 1) - line_end - 1);
    // Compares the folders themselves and not their spelling, so a trailing backslash or a short
    // name makes no difference.
    EXPECT_TRUE(fs::equivalent(fs::u8path(working), temp_.path())) << working;
  }
}

// Covers failures on the way, a digest that is missing or does not match, and archives refused
// after their digest matched. All must end alike: one message, no archive left, no helper started
// and the launcher still open.
TEST_F(UpdateFlowTest, FailuresAreReportedAndLeaveNoArchive) {
  const std::string bytes = Archive(300 * 1024);
  const std::string digest = Sha256(bytes);
  const std::wstring download_failed =
      L"Could not download the update zip. Check your internet connection.";
  struct Case {
    const char* label;
    const char* suffix;  // shapes the archive's answer
    std::string shape;
    std::string sha256;
    std::wstring message;
    std::string served;  // empty: `bytes`
  };
  // This and the next two bodies are offered with their true digests. They pass that comparison
  // and reach the checks of the archive itself.
  const std::string not_zip(200 * 1024, 'x');
  // 16 << 20 zeros are the 16 MB named in the expected message, and they compress to a small
  // fraction of that.
  const std::string bomb =
      launcher::testing::BuildZip({{"TWRecomp/textures/zeros.png", std::string(16 << 20, '\0')}});
  // The two names differ only in case, which Windows treats as the same file.
  const std::string twice = launcher::testing::BuildZip(
      {{"TWRecomp/PlayTarnwell.exe", "launcher"}, {"TWRecomp/playtarnwell.EXE", "7 bytes"}});
  const Case cases[] = {
      {"wrong digest", "", "", std::string(64, '0'), download_failed, ""},
      {"cut short", ".truncate", "100000", digest, download_failed, ""},
      {"not found", ".status", "404", digest, download_failed, ""},
      {"server error", ".status", "500", digest, download_failed, ""},
      {"no digest published", "", "", "",
       L"The release publishes no SHA-256 digest for its archive, so the update cannot be checked "
       L"and was not installed.",
       ""},
      {"not a zip archive", "", "", Sha256(not_zip),
       L"The update archive cannot be read, so it was not installed.", not_zip},
      {"unpacks far beyond its size", "", "", Sha256(bomb),
       L"The update was not installed: its archive unpacks to 16 MB, far more than its own size: "
       L"it is damaged or not a release.",
       bomb},
      // The helper's own refusals, found before the launcher closes.
      {"holds one name twice", "", "", Sha256(twice),
       L"The update was not installed: its archive holds one name twice: "
       L"TWRecomp/PlayTarnwell.exe and TWRecomp/playtarnwell.EXE",
       twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = "/failing/TWRecomp-v2.1.zip";
    ForgetFile(path);
    ServeFile(path, c.served.empty() ? bytes : c.served);
    // The suffix is a C string, so a first character of zero means that the case leaves the answer
    // as it is.
    if (*c.suffix != 0) ServeFile(path, c.shape, c.suffix);
    Offer(HttpsUrl(path), c.sha256);
    g_close_messages = 0;
    std::wstring message;
    // If the offer does not appear, the message stays empty and the comparison below fails instead
    // of the run hanging.
    Run([&] {
      if (Accept()) message = FailureText();
    });
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(fs::exists(Temp(L"tw1_update.zip")));
    EXPECT_FALSE(fs::exists(Temp(L"helper-record.txt")));
    EXPECT_EQ(g_close_messages.load(), 0);
    EXPECT_TRUE(launcher::UpdateInfo().available.load());  // the banner stays
  }
}

TEST_F(UpdateFlowTest, NoDownloadsNothing) {
  // No other test uses this path, so a recorded request that names it could only come from here.
  // The file is really served: a download started by mistake would leave a trace.
  const std::string path = "/unused/TWRecomp-v2.1.zip";
  ServeFile(path, "x");
  Offer(HttpsUrl(path), std::string(64, 'a'));
  // No and dismissing the offer have to be treated alike.
  for (int answer : {IDNO, IDCANCEL}) {
    Run([&] {
      HWND offer = WaitForTopLevel(kDialogClass, L"Update available: v2.1", kWindowTimeoutMs);
      if (offer != nullptr) PressButton(offer, answer);
    });
  }
  for (const std::string& request : ServedRequests()) {
    EXPECT_EQ(request.find(path), std::string::npos) << request;
  }
  EXPECT_FALSE(fs::exists(Temp(L"tw1_update.zip")));
}

TEST_F(UpdateFlowTest, CancelStopsTheDownloadAndEscDoesNot) {
  const std::string path = "/slow/TWRecomp-v2.1.zip";
  // 3 MB in pieces of 16 KB are 192 pieces, which leaves time for both the Esc and the Cancel part
  // before the download could finish by itself.
  const std::string bytes = Archive(3 << 20);
  ServeFile(path, bytes);
  ServeFile(path, "100", ".delay-ms");  // 16 KiB per 100 ms: about 20 s in all
  Offer(HttpsUrl(path), Sha256(bytes));
  std::wstring status;
  bool esc_kept_it_open = false;
  std::wstring message;
  Run([&] {
    if (!Accept()) return;
    HWND download = WaitForTopLevel(kDialogClass, L"Downloading update", kWindowTimeoutMs);
    if (download == nullptr) return;
    WaitUntil(
        [&] {
          status = ControlText(download, kStatusId);
          // The length is tested first because size() - 3 would wrap round for a shorter text.
          // Until the total is known the line does not end in MB.
          return status.size() > 3 && status.compare(status.size() - 3, 3, L" MB") == 0;
        },
        kWindowTimeoutMs);
    // What Esc sends, handled by the time the call returns. The dialog's loop and the download
    // went on past it once the bar has moved on by far more than the one piece that a cancelled
    // download still adds: an ended loop shows no more progress.
    SendMessageW(download, WM_COMMAND, IDCANCEL, 0);
    const LRESULT at_esc = SendDlgItemMessageW(download, kProgressId, PBM_GETPOS, 0, 0);
    // 50 of 1000 steps are about ten pieces, or one second at this speed. A single piece moves the
    // bar by only about five steps, so one that was already on its way cannot reach the mark.
    const bool moved_on = WaitUntil(
        [&] {
          return SendDlgItemMessageW(download, kProgressId, PBM_GETPOS, 0, 0) >=
                 at_esc + kProgressPastEsc;
        },
        kWindowTimeoutMs);
    esc_kept_it_open = moved_on && IsWindowVisible(download);
    // Unlike the IDCANCEL command above, the button does end the download.
    PressButton(download, kCancelId);
    message = FailureText();
  });
  // The text holds whole megabytes, and the first one takes over six seconds to arrive, so an
  // early reading shows 0.
  EXPECT_EQ(status, L"0 / 3 MB");
  EXPECT_TRUE(esc_kept_it_open);
  // Cancelling is reported with the same words as a failed connection.
  EXPECT_EQ(message, L"Could not download the update zip. Check your internet connection.");
  EXPECT_FALSE(fs::exists(Temp(L"tw1_update.zip")));
  EXPECT_EQ(g_close_messages.load(), 0);
}

// The download dialog's controls as their windows lie, in client pixels:
// none overlaps another and each is inside the client area, in whatever size
// the dialog font gives 240 by 60 dialog units (with Wine's fonts Cancel once
// lay 7 pixels over the progress bar).
TEST_F(UpdateFlowTest, TheDownloadDialogsControlsDoNotOverlap) {
  const std::string path = "/slow-layout/TWRecomp-v2.1.zip";
  // 64 pieces at 100 ms each keep the dialog open for some six seconds, enough to measure it
  // before it closes by itself.
  const std::string bytes = Archive(1 << 20);
  ServeFile(path, bytes);
  ServeFile(path, "100", ".delay-ms");
  Offer(HttpsUrl(path), Sha256(bytes));
  RECT client{};
  std::vector<RECT> controls;
  Run([&] {
    if (!Accept()) return;
    HWND download = WaitForTopLevel(kDialogClass, L"Downloading update", kWindowTimeoutMs);
    if (download == nullptr) return;
    GetClientRect(download, &client);
    for (int id : {kStatusId, kProgressId, kCancelId}) {
      RECT rect{};
      GetWindowRect(GetDlgItem(download, id), &rect);
      // GetWindowRect answers in screen coordinates, while the client area starts at 0, 0. The
      // rectangle is converted as its two corner points, hence the count of 2.
      MapWindowPoints(nullptr, download, reinterpret_cast<POINT*>(&rect), 2);
      controls.push_back(rect);
    }
    PressButton(download, kCancelId);
    // The text does not matter here, but the call does: RunUpdate returns only after the failure
    // box has been dismissed.
    FailureText();
  });
  // The driver leaves early when a dialog is missing. Without this check the loops below would
  // then run over nothing and pass.
  ASSERT_EQ(controls.size(), 3u);
  for (size_t i = 0; i < controls.size(); ++i) {
    const RECT& a = controls[i];
    SCOPED_TRACE(testing::Message()
                 << "control " << i << ": " << a.left << "," << a.top << " to " << a.right << ","
                 << a.bottom << " in " << client.right << "x" << client.bottom);
    // Right and bottom lie just outside a rectangle, so they may equal the client size. The last
    // two comparisons reject an empty rectangle, which is what a control that does not exist would
    // give.
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= client.right && a.bottom <= client.bottom &&
                a.left < a.right && a.top < a.bottom);
    // Starting at i + 1 compares each pair once: 0 with 1, 0 with 2 and 1 with 2.
    for (size_t j = i + 1; j < controls.size(); ++j) {
      RECT overlap{};
      // Controls that only touch at an edge have no common area and are accepted.
      EXPECT_FALSE(IntersectRect(&overlap, &a, &controls[j])) << "overlaps control " << j;
    }
  }
}

// The notice about a failed update, with the helper's log in a private
// temporary folder.
class FailedUpdateNoticeTest : public UpdateFlowTest {};

TEST_F(FailedUpdateNoticeTest, NoOrEscDeletesTheLogAndYesKeepsIt) {
  const fs::path log = Temp(L"tw1_update.log");
  struct Case {
    int answer;
    bool kept;
  };
  // Yes comes last because the log it keeps, and the Notepad it opens, are needed after the loop.
  for (const Case& c : {Case{IDNO, false}, Case{IDCANCEL, false}, Case{IDYES, true}}) {
    SCOPED_TRACE(c.answer);
    WriteFileBytes(log, "[2024-01-01 00:00:00] FAILED: copy failed: tarnwell.exe (32)\r\n");
    std::wstring text;
    // CheckFailedUpdate waits for the answer to its notice, so the thread that gives it has to be
    // started before the call.
    std::thread driver([&] {
      HWND notice =
          WaitForTopLevel(kDialogClass, L"Previous update did not finish", kWindowTimeoutMs);
      if (notice == nullptr) return;
      text = ControlText(notice, 900);
      PressButton(notice, c.answer);
    });
    launcher::CheckFailedUpdate();
    driver.join();
    EXPECT_EQ(text,
              L"The auto-updater logged an error on the last attempt. Open the diagnostic log? (No "
              L"= delete log and continue.)\r\n\r\n" +
                  log.wstring());
    EXPECT_EQ(fs::exists(log), c.kept);
  }
  // Yes opened the log in Notepad (its title names the file once it is
  // loaded); close it again.
  HWND notepad = nullptr;
  std::wstring title;
  WaitUntil(
      [&] {
        notepad = FindWindowW(L"Notepad", nullptr);
        wchar_t text[MAX_PATH] = {};
        if (notepad != nullptr) GetWindowTextW(notepad, text, MAX_PATH);
        // Taken on every attempt, because the window can exist before its title names the file. It
        // is empty while there is no window.
        title = text;
        return title.find(L"tw1_update") != std::wstring::npos;
      },
      kWindowTimeoutMs);
  ASSERT_NE(notepad, nullptr);
  EXPECT_NE(title.find(L"tw1_update"), std::wstring::npos) << title;
  DWORD notepad_id = 0;
  GetWindowThreadProcessId(notepad, &notepad_id);
  // Ending the process needs the first right, waiting for its end the second.
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, notepad_id)) {
    TerminateProcess(process, 0);
    // TerminateProcess does not wait for the end, so this does, before the log is removed below.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }

  // Without a log nothing is asked: the call returns without the notice, which would hold it
  // until the watcher answered it.
  fs::remove(log);
  std::atomic<bool> returned{false};
  bool asked = false;
  std::thread watcher([&] {
    const ULONGLONG deadline = GetTickCount64() + kWindowTimeoutMs;
    // Looks in short turns of 50 ms so that it notices soon when the call has returned. The
    // deadline ends the loop in any case.
    while (!returned && GetTickCount64() < deadline) {
      if (HWND notice = WaitForTopLevel(kDialogClass, L"Previous update did not finish", 50)) {
        asked = true;
        // Answering an unexpected notice lets CheckFailedUpdate return, so the test fails with its
        // message instead of hanging.
        PressButton(notice, IDNO);
      }
    }
  });
  launcher::CheckFailedUpdate();
  // Set only after the call, so the watcher keeps looking for as long as a notice could come. The
  // plain flag it sets is read after the join.
  returned = true;
  watcher.join();
  EXPECT_FALSE(asked) << "the notice came without a log";
}

}  // namespace
