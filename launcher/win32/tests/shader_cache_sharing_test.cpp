// Shader-cache sharing in process under Wine: the consent prompt, the
// conditions for sending, and the upload through the generated script run by
// the stand-in powershell.exe against the native HTTPS test server.
#include "shader_cache_sharing.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher_ini.h"
#include "core/shader_share.h"
#include "core/text.h"
#include "core/zip_reader.h"
#include "https_test_support.h"
#include "wide_text.h"

namespace {

namespace fs = std::filesystem;
using launcher::Utf8ToWide;
using launcher_test::HttpsUrl;
using launcher_test::PressButton;
using launcher_test::ReadFileBytes;
using launcher_test::ServeFile;
using launcher_test::TempFolder;
using launcher_test::ToUtf8;
using launcher_test::WaitForTopLevel;
using launcher_test::WriteFileBytes;

// An expected prompt gets up to 20 seconds to appear; where none is expected, Share() watches for
// one second, so those checks stay quick.
constexpr DWORD kWindowTimeoutMs = 20000;
// The token part is 60 + 8 = 68 characters and includes a dash and an underscore. The same string
// is the request path and, below the server's root folder, the path of the served file.
const std::string kHookPath =
    "/api/webhooks/1234567890123456789/" + std::string(60, 'T') + "oken-_09";
// Compared character for character with the longest static text in the prompt, so a change to the
// wording there has to be made here too.
const std::wstring kQuestion =
    L"Share your shader cache with the project?\n\nWhen enabled, the launcher sends the shader "
    L"cache the game builds while you play (only shader microcode and pipeline descriptions - no "
    L"personal data, no save games) to the developers. Merged caches ship with the next release, "
    L"so people who play after you get fewer stutters in new scenes.\n\nYou can change this later "
    L"in Settings -> Advanced -> Share Shader Cache.";

// A launcher folder with a shareable cache, and a temporary folder whose
// name holds both kinds of apostrophe.
class SharingTest : public testing::Test {
 protected:
  // Saves both variables before overwriting them, since the environment belongs to the whole test
  // process. Both are redirected because Windows looks at TMP first and then TEMP when asked for
  // the temporary folder.
  void SetUp() override {
    GetEnvironmentVariableW(L"TMP", saved_tmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", saved_temp_, MAX_PATH);
    fs::create_directories(temp_);
    const std::wstring temp = temp_.wstring() + L"\\";
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    ServeFile(kHookPath, "");
  }
  // The variables go back first, so nothing later is pointed at a removed folder. Removal errors
  // are ignored: a file still held by the upload process must not fail a test that has already
  // finished.
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", saved_tmp_);
    SetEnvironmentVariableW(L"TEMP", saved_temp_);
    std::error_code ignored;
    fs::remove_all(temp_, ignored);
  }

  fs::path Shareable() const { return launcher_.path() / L"userdata/cache/shaders/shareable"; }
  void WriteIni(const std::string& text) const {
    WriteFileBytes(launcher_.path() / L"launcher.ini", text);
  }
  std::string Ini() const { return ReadFileBytes(launcher_.path() / L"launcher.ini"); }

  // Runs the sharing step; `answer` the consent prompt when it appears.
  std::wstring Share(int answer = 0) {
    // The prompt would block the thread that calls the launcher, so a second thread finds and
    // answers it. With `answer` 0 an unexpected prompt is still closed with No, and its text is
    // returned, so a comparison with an empty string fails instead of the test hanging.
    std::wstring prompt;
    std::thread driver([&] {
      HWND box =
          WaitForTopLevel(L"#32770", L"Help other players?", answer ? kWindowTimeoutMs : 1000);
      if (box == nullptr) return;
      prompt = launcher_test::LongestStaticText(box);
      PressButton(box, answer ? answer : IDNO);
    });
    launcher::ShareShaderCacheTo(launcher_.path(), HttpsUrl(kHookPath));
    // `prompt` is written by the driver thread, so it may be read after the join and not before.
    driver.join();
    return prompt;
  }

  // Waits for the upload process to leave its marker or remove its files.
  void WaitForUpload() const {
    // Both conditions are needed: the JSON file is also absent before anything has started, and
    // the record alone can exist while the upload is still running. After 200 waits of 100 ms,
    // about 20 seconds, it returns without failing, and the caller's own checks must show what is
    // missing.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (fs::exists(temp_ / L"powershell-record.txt") &&
          !fs::exists(temp_ / L"tw1_share_cache.json")) {
        return;
      }
      Sleep(100);
    }
  }

  TempFolder launcher_{L"tw-share-launcher"};
  // Must stay declared after launcher_, whose path its initialiser uses. The process id keeps test
  // programs running at the same time out of each other's folder.
  fs::path temp_ = launcher_.path().parent_path() /
                   (L"tw-share-O'Brien\u2019s-" + std::to_wstring(GetCurrentProcessId()));
  wchar_t saved_tmp_[MAX_PATH] = {};
  wchar_t saved_temp_[MAX_PATH] = {};
};

// The 8000-byte file is big enough to send, so the answer alone decides. The generated script in
// the temporary folder serves as the sign that a send was begun.
TEST_F(SharingTest, AsksOnceAndOnlyExactlyOnSends) {
  WriteFileBytes(Shareable() / L"a.xsh", std::string(8000, 'a'));
  EXPECT_EQ(Share(IDNO), kQuestion);
  EXPECT_NE(Ini().find("launcher_share_shader_cache = off\r\n"), std::string::npos) << Ini();
  EXPECT_EQ(Share(), L"");  // asked only once
  EXPECT_FALSE(fs::exists(temp_ / L"tw1_share_cache.ps1"));

  // Each value counts as an answer, so no prompt comes, yet none equals the bare lower-case word
  // on, so nothing is sent.
  for (const char* value : {"On", "yes", "\"on\""}) {
    WriteIni(std::string("launcher_share_shader_cache = ") + value + "\r\n");
    EXPECT_EQ(Share(), L"");
    EXPECT_FALSE(fs::exists(temp_ / L"tw1_share_cache.ps1")) << value;
  }

  // Without the file the stored answer is gone, and the question comes again. Yes then leads to a
  // send within the same call.
  fs::remove(launcher_.path() / L"launcher.ini");
  EXPECT_EQ(Share(IDYES), kQuestion);
  EXPECT_NE(Ini().find("launcher_share_shader_cache = on\r\n"), std::string::npos) << Ini();
  WaitForUpload();
  EXPECT_TRUE(fs::exists(Shareable() / L".shared_fp"));
}

// The counted files come to 4000 + 95 = 4095 bytes, one short of 4096. Either 50000-byte file
// would lift the total far above that if it were counted.
TEST_F(SharingTest, SendsNothingBelowTheMinimumOrWhenTheMarkerMatches) {
  WriteIni("launcher_share_shader_cache = on\r\n");
  WriteFileBytes(Shareable() / L"a.xsh", std::string(4000, 'a'));
  WriteFileBytes(Shareable() / L"b.xpso", std::string(95, 'b'));
  WriteFileBytes(Shareable() / L"C.XSH", std::string(50000, 'c'));  // capitals count for nothing
  WriteFileBytes(Shareable() / L"big.bin", std::string(50000, 'd'));
  Share();
  EXPECT_FALSE(fs::exists(temp_ / L"tw1_share_cache.ps1"));
  EXPECT_EQ(Ini(), "launcher_share_shader_cache = on\r\n")
      << "launcher.ini was rewritten without a send";

  WriteFileBytes(Shareable() / L"b.xpso", std::string(96, 'b'));  // 4096 bytes now
  const std::string before = Ini();
  // Built after the last change to b.xpso and before the marker is written, so the sizes and times
  // are those the launcher will find.
  std::vector<launcher::ShareableFile> listing;
  for (const auto& entry : fs::directory_iterator(Shareable())) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(entry.path().c_str(), GetFileExInfoStandard, &data);
    // The write time is joined from two 32-bit halves: high 1 and low 5 give 4294967301. The high
    // half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    listing.push_back(
        {ToUtf8(entry.path().filename().wstring()), fs::file_size(entry.path()),
         static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime)});
  }
  const std::string fingerprint = launcher::SummariseShareableFiles(listing).fingerprint;
  // The marker is written here with a line end, though the launcher's own has none, so a match
  // must not depend on trailing whitespace.
  WriteFileBytes(Shareable() / L".shared_fp", fingerprint + "\r\n");
  Share();
  EXPECT_FALSE(fs::exists(temp_ / L"tw1_share_cache.ps1"));
  EXPECT_EQ(Ini(), before);
}

// The parts of a multipart/form-data body, by field name.
std::map<std::string, std::string> FormFields(const std::string& headers, const std::string& body) {
  // Returns an empty map when the headers name no boundary. With boundary=xyz the parts are
  // separated by --xyz, and the loop ends at the last delimiter because no other follows it.
  std::map<std::string, std::string> fields;
  const size_t at = headers.find("boundary=");
  if (at == std::string::npos) return fields;
  const std::string boundary = "--" + headers.substr(at + 9, headers.find("\r\n", at) - at - 9);
  for (size_t start = body.find(boundary); start != std::string::npos;) {
    const size_t head = start + boundary.size() + 2;
    const size_t next = body.find(boundary, head);
    if (next == std::string::npos) break;
    const size_t blank = body.find("\r\n\r\n", head);
    const size_t name = body.find("name=\"", head);
    // The name must come before the blank line, so text inside the content is not taken for one.
    // The search would also match within filename=", which is why name= has to come first in the
    // part's header.
    if (blank != std::string::npos && name != std::string::npos && name < blank) {
      // The value starts after the four-byte blank line and ends before the line break ahead of
      // the next delimiter. With blank at 50 and next at 58 it starts at 54 and is 58 - 2 - 50 - 4
      // = 2 bytes long.
      fields[body.substr(name + 6, body.find('"', name + 6) - name - 6)] =
          body.substr(blank + 4, next - 2 - blank - 4);
    }
    start = next;
  }
  return fields;
}

TEST_F(SharingTest, UploadsThroughTheGeneratedScript) {
  WriteIni("launcher_share_shader_cache = on\r\n");
  WriteFileBytes(Shareable() / L"a.xsh", std::string(3000, 'a'));
  WriteFileBytes(Shareable() / L"b.xpso", std::string(2000, 'b'));
  WriteFileBytes(Shareable() / L"C.XSH", "packed by the wildcard");
  WriteFileBytes(Shareable() / L"notes.txt", "left out");
  Share();
  WaitForUpload();

  const std::string ini = Ini();
  const size_t key = ini.find("shader_cache_shared_fp = ");
  ASSERT_NE(key, std::string::npos) << ini;
  // The key with its equals sign and spaces is 25 characters long, and the fingerprint after it is
  // 16.
  const std::string fingerprint = ini.substr(key + 25, 16);
  EXPECT_EQ(ReadFileBytes(Shareable() / L".shared_fp"), fingerprint);

  // Started hidden with the script's path; the address only in its environment.
  const std::string script_path = ToUtf8((temp_ / L"tw1_share_cache.ps1").wstring());
  EXPECT_EQ(ReadFileBytes(temp_ / L"powershell-record.txt"),
            "powershell.exe -NoProfile -WindowStyle Hidden -ExecutionPolicy Bypass -File \"" +
                script_path + "\"\n" + HttpsUrl(kHookPath) + "\n");
  wchar_t leaked[8] = {};
  // Zero means the variable is not set. The small buffer is enough, since a longer value would
  // return the size it needs, which is not zero either.
  EXPECT_EQ(GetEnvironmentVariableW(L"TW_SHADER_SHARE_ENDPOINT", leaked, 8), 0u);
  const std::string script = ReadFileBytes(temp_ / L"tw1_share_cache.ps1");
  // Windows PowerShell takes a script without a byte order mark for the ANSI code page, which
  // would garble the curly apostrophe in the folder's name.
  EXPECT_EQ(script.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(script.find("webhooks"), std::string::npos);
  // PowerShell accepts the curly apostrophe as a single quote too, so within a quoted string both
  // kinds have to be doubled.
  EXPECT_NE(script.find("O''Brien\xE2\x80\x99\xE2\x80\x99s"), std::string::npos) << script;

  // What the server received.
  const fs::path received = launcher_test::HttpsRoot() / fs::u8path(kHookPath.substr(1));
  // The leading slash is dropped because joining a rooted path would discard the server's folder.
  const auto fields = FormFields(ReadFileBytes(received.wstring() + L".received-headers"),
                                 ReadFileBytes(received.wstring() + L".received"));
  ASSERT_EQ(fields.size(), 2u);
  const nlohmann::json message = nlohmann::json::parse(fields.at("payload_json"));
  ASSERT_EQ(message.size(), 1u);
  const std::string content = message.at("content").get<std::string>();
  EXPECT_EQ(content.rfind("TWRecomp shader cache | launcher v2.0.11 | ", 0), 0u) << content;
  // Sizes are rounded down to whole kilobytes: 3000 bytes give 2, 2000 give 1, and the sum of 5000
  // gives 4, not 2 + 1.
  EXPECT_NE(content.find("a.xsh 2KB, "), std::string::npos) << content;
  EXPECT_NE(content.find("b.xpso 1KB, "), std::string::npos) << content;
  EXPECT_NE(content.find("total 4 KB | fp " + fingerprint), std::string::npos) << content;
  EXPECT_EQ(content.find("notes"), std::string::npos);

  const std::string& zip = fields.at("file");
  launcher::ZipArchive archive;
  std::string error;
  ASSERT_TRUE(
      launcher::OpenZipArchive(zip.size(), launcher::ZipReadFromMemory(zip), archive, error))
      << error;
  std::set<std::string> names;
  for (const auto& entry : archive.entries) names.insert(entry.name);
  // C.XSH is packed although its capitals keep it out of the counted size.
  EXPECT_EQ(names, (std::set<std::string>{"a.xsh", "b.xpso", "C.XSH"}));

  EXPECT_FALSE(fs::exists(temp_ / ("TWRecomp_shadercache_" + fingerprint + ".zip")));
  EXPECT_FALSE(fs::exists(temp_ / L"tw1_share_cache.json"));
}

TEST_F(SharingTest, AFailedUploadLeavesTheMarkerForTheNextStart) {
  WriteIni("launcher_share_shader_cache = on\r\n");
  WriteFileBytes(Shareable() / L"a.xsh", std::string(5000, 'a'));
  ServeFile(kHookPath, "500", ".status");
  Share();
  WaitForUpload();
  // Put back at once, because the status file would otherwise make the second upload below fail as
  // well.
  ServeFile(kHookPath, "200", ".status");
  // Shows that an upload was tried, so the missing marker comes from the failure and not from a
  // skipped send.
  EXPECT_TRUE(fs::exists(temp_ / L"powershell-record.txt"));
  EXPECT_FALSE(fs::exists(Shareable() / L".shared_fp"));

  // A record left from the first run would already meet half of what WaitForUpload() waits for.
  fs::remove(temp_ / L"powershell-record.txt");
  Share();
  WaitForUpload();
  EXPECT_TRUE(fs::exists(Shareable() / L".shared_fp"));
}

// The test program's folder has no address file, like an installation
// shipped without an address.
TEST(SharingBuildTest, AnInstallationWithoutAnAddressAsksNothing) {
  EXPECT_EQ(launcher::ShareEndpoint(), "");
  // Watches from a second thread, since a prompt would hold up the call below.
  std::thread watcher(
      [] { EXPECT_EQ(WaitForTopLevel(L"#32770", L"Help other players?", 1500), nullptr); });
  launcher::ShareShaderCache();
  watcher.join();
}

// A build given an address writes it beside PlayTarnwell.exe and compiles no
// part of it in: no run of eight of its id's and token's characters is in
// the program's bytes, in UTF-8 or UTF-16 (what strings and strings -el show).
TEST(SharingBuildTest, TheBuiltLauncherHoldsNoPartOfItsAddress) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The launcher is looked for one folder above the one that holds this test program.
  const fs::path built = fs::path(self).parent_path().parent_path();
  const std::string address = launcher::ReadShareEndpoint(built / launcher::kShareEndpointFile);
  if (address.empty()) GTEST_SKIP() << "this tree was configured without TW_SHADER_SHARE_WEBHOOK";
  const std::string program = ReadFileBytes(built / L"PlayTarnwell.exe");
  // A missing or cut-off program file would contain no piece of the address either, and the test
  // would pass without having checked anything.
  ASSERT_GT(program.size(), 100000u);
  // Skips the 14 characters of the path prefix, leaving the id, a slash and the token.
  const std::string secret = address.substr(address.find("/api/webhooks/") + 14);
  constexpr size_t kRun = 8;
  std::vector<std::string> found;
  // Pieces overlap, moving on by one character: ten characters give the three starting at 0, 1 and
  // 2. Adding on the left avoids an unsigned subtraction that would wrap for a short string.
  for (size_t at = 0; at + kRun <= secret.size(); ++at) {
    const std::string piece = secret.substr(at, kRun);
    std::string wide;
    // ASCII text in little-endian UTF-16 is each character followed by a zero byte.
    for (char c : piece) wide.append({c, '\0'});
    if (program.find(piece) != std::string::npos || program.find(wide) != std::string::npos) {
      found.push_back(piece);
    }
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
