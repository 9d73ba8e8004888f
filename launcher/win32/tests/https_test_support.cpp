/*
 * Connects tests to a local HTTPS server and lets them drive windows of their own process. The
 * port, the file folder and the certificate path are read from the environment on each use, and
 * both paths are turned from Unix into Windows form. The code opens no connection itself: a test
 * shapes answers by writing files into the server's folder and learns what was asked from the log
 * there. Windows are found by polling, then read or pressed through control ids.
 */
#include "https_test_support.h"

#include <wincrypt.h>

#include <fstream>
#include <iterator>

#include "wide_text.h"

namespace launcher_test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kPollMs = 50;
// ForgetFile tries each of these; a suffix used with ServeFile but absent here would leave its
// file behind for later tests.
const char* const kShapingSuffixes[] = {"",          ".status",          ".location",
                                        ".truncate", ".no-length",       ".delay-ms",
                                        ".received", ".received-headers"};

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  // The call returns 0 for an unset variable and the needed size when the buffer is too small, so
  // a value of 260 characters or more counts as unset.
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(value, length);
}

// A Unix path as Wine shows it to Windows programs (its Z: drive is the root).
fs::path FromUnixPath(const std::wstring& unix_path) {
  using Convert = wchar_t* (*)(const char*);
  // Through void*: a FARPROC cast straight to another function type is warned of.
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  // Only Wine's kernel32 exports this function; without it, or when it gives no path, the drive
  // mapping is done by hand below.
  if (convert != nullptr) {
    wchar_t* dos = convert(ToUtf8(unix_path).c_str());
    if (dos != nullptr) {
      fs::path path(dos);
      // Wine allocates the string on the process heap and leaves freeing it to the caller; `path`
      // already holds a copy.
      HeapFree(GetProcessHeap(), 0, dos);
      return path;
    }
  }
  // "/tmp/a" becomes "Z:\tmp\a".
  std::wstring path = L"Z:" + unix_path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

struct WindowSearch {
  const wchar_t* class_name;
  const std::wstring* caption;
  HWND found;
};

// Returning TRUE goes on to the next window; FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  wchar_t caption[512] = {};
  // For a window of this process the call sends WM_GETTEXT, so the thread that owns the window has
  // to be handling messages.
  GetWindowTextW(window, caption, 512);
  if (std::wstring(class_name) != search->class_name || caption != *search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

uint16_t HttpsPort() {
  return static_cast<uint16_t>(_wtoi(Environment(L"TW_TEST_HTTPS_PORT").c_str()));
}

std::string HttpsUrl(const std::string& path) {
  return "https://localhost:" + std::to_string(HttpsPort()) + path;
}

fs::path HttpsRoot() { return FromUnixPath(Environment(L"TW_TEST_HTTPS_ROOT")); }

void ServeFile(const std::string& path, const std::string& bytes, const char* suffix) {
  // The leading slash is dropped because joining a rooted path would discard the server's folder:
  // "/a/b.zip" with ".status" is written to a/b.zip.status under the root. An empty `path` makes
  // substr throw.
  WriteFileBytes(HttpsRoot() / fs::u8path(path.substr(1) + suffix), bytes);
}

void ForgetFile(const std::string& path) {
  for (const char* suffix : kShapingSuffixes) {
    std::error_code ignored;
    fs::remove(HttpsRoot() / fs::u8path(path.substr(1) + suffix), ignored);
  }
}

std::vector<std::string> ServedRequests() {
  std::ifstream in(HttpsRoot() / L"requests.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both directions add the certificate first: removal needs a context that belongs to this store,
// and adding with replacement supplies one whether or not the certificate was there.
bool TrustServerCertificate(bool trusted) {
  const std::string der = ReadFileBytes(FromUnixPath(Environment(L"TW_TEST_HTTPS_CERT")));
  if (der.empty()) return false;
  // The registry store itself: Wine's system-store collection reports a
  // deletion as done but keeps the certificate.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  PCCERT_CONTEXT added = nullptr;
  const BOOL ok = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added);
  bool result = ok != FALSE;
  // Deleting frees the context even when it fails, so only the branch that keeps the certificate
  // frees it itself.
  if (ok && !trusted) result = CertDeleteCertificateFromStore(added) != FALSE;
  if (ok && trusted) CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
  return result;
}

HWND WaitForTopLevel(const wchar_t* class_name, const std::wstring& caption, DWORD timeout_ms) {
  // Searches at least once, even with a timeout of 0; a timeout of 100 gives searches at 0, 50 and
  // 100 ms.
  for (DWORD waited = 0; waited <= timeout_ms; waited += kPollMs) {
    WindowSearch search{class_name, &caption, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(kPollMs);
  }
  return nullptr;
}

std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

std::wstring LongestStaticText(HWND window) {
  std::wstring longest;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM parameter) -> BOOL {
        wchar_t class_name[32] = {};
        GetClassNameW(child, class_name, 32);
        if (_wcsicmp(class_name, L"Static") != 0) return TRUE;
        wchar_t text[2048] = {};
        GetWindowTextW(child, text, 2048);
        auto* best = reinterpret_cast<std::wstring*>(parameter);
        // Strictly longer, so the first of several equally long texts is kept.
        if (wcslen(text) > best->size()) *best = text;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return longest;
}

void PressButton(HWND dialog, int id) {
  // Posted, not sent, so the caller goes on at once even if the command opens another modal box.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

TempFolder::TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  static int serial = 0;
  // Process id and serial keep folders of parallel runs and of one run apart; a leftover from an
  // earlier process with the same id is cleared below.
  path_ = fs::path(temp) / (std::wstring(name) + L"-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(++serial));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, which TrustServerCertificate takes as a
// missing certificate.
std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace launcher_test
