// Stands in for powershell.exe in the sharing tests (no PowerShell exists
// here). It records how it was started in powershell-record.txt beside the
// script (command line, then the endpoint variable or "<unset>"), then does
// what the generated script says, reading only that script: the single-quoted
// literals of $src, $zip, $jf, $marker and the folder, the curl form fields
// and the fingerprint. It packs the folder's *.xsh and *.xpso files (any
// case, as PowerShell's wildcards), posts the two form fields as curl -F
// does to the address from the environment, and writes the marker when the
// answer is not an HTTP error (curl -f).
#include <windows.h>
#include <winhttp.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "wide_text.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

bool IsSingleQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// The single-quoted literals of one line, in order, decoded.
std::vector<std::wstring> Literals(const std::wstring& line) {
  std::vector<std::wstring> literals;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!IsSingleQuote(line[i])) continue;
    std::wstring value;
    for (++i; i < line.size(); ++i) {
      if (IsSingleQuote(line[i])) {
        if (i + 1 < line.size() && IsSingleQuote(line[i + 1])) {
          value.push_back(line[i]);
          ++i;
          continue;
        }
        break;
      }
      value.push_back(line[i]);
    }
    literals.push_back(value);
  }
  return literals;
}

bool MatchesShaderWildcard(std::wstring name) {
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  auto ends = [&](const std::wstring& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(L".xsh") || ends(L".xpso");
}

// Posts the form; the HTTP status, or 0 when the request failed.
DWORD PostForm(const std::wstring& url, const std::string& body, const std::string& boundary) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return 0;
  HINTERNET session =
      WinHttpOpen(L"curl stand-in", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
  HINTERNET request =
      WinHttpOpenRequest(connection, L"POST", path, nullptr, nullptr, nullptr, WINHTTP_FLAG_SECURE);
  const std::wstring header = L"Content-Type: multipart/form-data; boundary=" + FromUtf8(boundary);
  DWORD status = 0;
  if (request != nullptr &&
      WinHttpSendRequest(request, header.c_str(), static_cast<DWORD>(-1),
                         const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                         static_cast<DWORD>(body.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD size = sizeof(status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                        &status, &size, nullptr);
  }
  if (request != nullptr) WinHttpCloseHandle(request);
  if (connection != nullptr) WinHttpCloseHandle(connection);
  if (session != nullptr) WinHttpCloseHandle(session);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || std::wstring(argv[argc - 2]) != L"-File") return 64;
  const fs::path script = argv[argc - 1];
  wchar_t endpoint[4096] = {};
  const DWORD endpoint_length =
      GetEnvironmentVariableW(L"TW_SHADER_SHARE_ENDPOINT", endpoint, 4096);
  {
    std::ofstream record(script.parent_path() / L"powershell-record.txt", std::ios::binary);
    record << launcher_test::ToUtf8(GetCommandLineW()) << '\n'
           << (endpoint_length > 0 ? launcher_test::ToUtf8(endpoint) : std::string("<unset>"))
           << '\n';
  }

  std::string text = ReadBytes(script);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::map<std::wstring, std::wstring> variables;
  std::wstring folder;
  std::vector<std::wstring> form;
  std::wstring fingerprint;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::wstring line = FromUtf8(text.substr(start, end - start));
    start = end + 2;
    const std::vector<std::wstring> literals = Literals(line);
    if (line.size() > 1 && line[0] == L'$' && line.find(L" = ") != std::wstring::npos &&
        literals.size() == 1) {
      variables[line.substr(1, line.find(L' ') - 1)] = literals[0];
    } else if (line.rfind(L"Set-Location", 0) == 0 && literals.size() == 1) {
      folder = literals[0];
    } else if (line.find(L"curl.exe") != std::wstring::npos) {
      form = literals;
    } else if (line.find(L"WriteAllText") != std::wstring::npos && literals.size() == 1) {
      fingerprint = literals[0];
    }
  }
  const fs::path zip = variables[L"zip"];
  std::error_code ignored;
  fs::remove(zip, ignored);

  std::vector<launcher::testing::ZipFixtureEntry> entries;
  for (const auto& entry : fs::directory_iterator(variables[L"src"])) {
    if (entry.is_regular_file() && MatchesShaderWildcard(entry.path().filename().wstring())) {
      entries.push_back(
          {launcher_test::ToUtf8(entry.path().filename().wstring()), ReadBytes(entry.path())});
    }
  }
  { std::ofstream(zip, std::ios::binary) << launcher::testing::BuildZip(entries); }

  // curl -F name=<file (the file's text as a field) and name=@file (an upload).
  const std::string boundary = "------------------------twstandin0123456789";
  std::string body;
  for (const std::wstring& field : form) {
    const size_t equals = field.find(L'=');
    if (equals == std::wstring::npos || equals + 1 >= field.size()) return 65;
    const std::string name = launcher_test::ToUtf8(field.substr(0, equals));
    const std::wstring file = field.substr(equals + 2);
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (field[equals + 1] == L'@') {
      body += "; filename=\"" + launcher_test::ToUtf8(file) +
              "\"\r\nContent-Type: application/octet-stream";
    }
    body += "\r\n\r\n" + ReadBytes(fs::path(folder) / file) + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  const DWORD status = endpoint_length > 0 ? PostForm(endpoint, body, boundary) : 0;
  const int curl_exit = status == 0 ? 7 : status >= 400 ? 22 : 0;

  if (curl_exit == 0) {
    std::ofstream(fs::path(variables[L"marker"]), std::ios::binary)
        << launcher_test::ToUtf8(fingerprint);
  }
  fs::remove(zip, ignored);
  fs::remove(variables[L"jf"], ignored);
  return 0;
}
