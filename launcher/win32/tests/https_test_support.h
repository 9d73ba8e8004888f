// The Windows side of the native HTTPS test server (https_server/): its port
// and file folder from the environment, its certificate in this prefix's
// trusted roots, and top-level windows to drive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_test {

// The port the server listens on (localhost), 0 outside the server.
uint16_t HttpsPort();
// "https://localhost:PORT" + path.
std::string HttpsUrl(const std::string& path);
// The server's file folder as a Windows path.
std::filesystem::path HttpsRoot();
// Writes ROOT/path (creating folders); an empty suffix writes the file itself.
void ServeFile(const std::string& path, const std::string& bytes, const char* suffix = "");
// Removes ROOT/path and every file beside it that shapes its answer.
void ForgetFile(const std::string& path);
// The lines of ROOT/requests.log: "METHOD target user-agent".
std::vector<std::string> ServedRequests();

// Adds the server's certificate to the current user's trusted roots, or
// removes it again; false when the certificate or the store is missing.
bool TrustServerCertificate(bool trusted);

// A visible top-level window of this process with this class and caption,
// waiting up to `timeout_ms`; null when none appears.
HWND WaitForTopLevel(const wchar_t* class_name, const std::wstring& caption, DWORD timeout_ms);
// The text of a child control.
std::wstring ControlText(HWND dialog, int id);
// The longest text of the window's static controls (a message box's message).
std::wstring LongestStaticText(HWND window);
// Posts a button's command to its dialog.
void PressButton(HWND dialog, int id);

// A file in a fresh folder under the system's temporary folder.
class TempFolder {
 public:
  explicit TempFolder(const wchar_t* name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace launcher_test
