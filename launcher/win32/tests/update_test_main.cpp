// Entry of the in-process update tests. Started with --apply-update, as the
// update flow starts its copy of the running program, it stands in for the
// helper: it records its command line and working folder in
// helper-record.txt in the temporary folder and ends. Started with
// --https-get URL it fetches the URL in a fresh process (whose certificate
// store has not been read yet) and ends with 0 when a body arrived, else 3.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text.h"
#include "https_client.h"
#include "https_test_support.h"
#include "wide_text.h"

namespace {

int RecordHelperStart() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::ofstream out(std::filesystem::path(std::wstring(temp) + L"helper-record.txt"),
                    std::ios::binary);
  out << launcher_test::ToUtf8(GetCommandLineW()) << '\n' << launcher_test::ToUtf8(folder) << '\n';
  return out ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"--apply-update") return RecordHelperStart();
  if (argc == 3 && std::wstring(argv[1]) == L"--https-get") {
    const auto target = launcher::HttpsTargetFromUrl(argv[2]);
    return target && launcher::HttpsGet(*target) ? 0 : 3;
  }
  testing::InitGoogleTest(&argc, argv);
  if (!launcher_test::TrustServerCertificate(true)) {
    std::fprintf(stderr, "the HTTPS test server's certificate could not be trusted\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
