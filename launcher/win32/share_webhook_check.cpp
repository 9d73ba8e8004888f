// Build step of a build given TW_SHADER_SHARE_WEBHOOK: reads the given address
// with the launcher's own reader and writes the file beside PlayTarnwell.exe
// only when the launcher would read that very address from it, so that a
// build never ships an address that the launcher ignores.
// Usage: tw_share_webhook_check GIVEN_FILE ENDPOINT_FILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/shader_share.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: tw_share_webhook_check GIVEN_FILE ENDPOINT_FILE\n", stderr);
    return 2;
  }
  const std::filesystem::path given = argv[1];
  const std::filesystem::path endpoint = argv[2];
  std::error_code ignored;
  std::filesystem::remove(endpoint, ignored);

  std::ifstream in(given, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string address = launcher::ReadShareEndpoint(given);
  if (address.empty() || address != text) {
    std::fputs(
        "TW_SHADER_SHARE_WEBHOOK is not an address the launcher uses: it takes one line, an "
        "https address whose path is /api/webhooks/ followed by an id of 19 digits, '/' and a "
        "token of 68 letters, digits, '-' or '_'\n",
        stderr);
    return 1;
  }
  std::ofstream out(endpoint, std::ios::binary | std::ios::trunc);
  out << address << '\n';
  out.close();
  if (!out) {
    std::fputs("tw_share_webhook_check: cannot write the endpoint file\n", stderr);
    return 1;
  }
  return 0;
}
