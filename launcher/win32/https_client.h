// HTTPS requests over WinHTTP, with the system's certificate validation and
// redirect policy in force.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

struct HttpsTarget {
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path;
};

// "https://host[:port]/path" as a target; nothing when it is not such a URL.
std::optional<HttpsTarget> HttpsTargetFromUrl(const std::wstring& url);

// One GET request: its session, connection and request handles, closed in
// reverse order.
class HttpsRequest {
 public:
  HttpsRequest() = default;
  ~HttpsRequest();
  HttpsRequest(const HttpsRequest&) = delete;
  HttpsRequest& operator=(const HttpsRequest&) = delete;

  // Sends the request and receives the response's headers; false when any
  // step fails, a certificate that does not validate included.
  bool Open(const HttpsTarget& target);
  // The final status code, after redirects.
  DWORD Status() const;
  // The Content-Length header; nothing when the server sent none.
  std::optional<uint64_t> ContentLength() const;
  // The next piece of the body into `piece`; empty at the end. False on failure.
  bool ReadPiece(std::string& piece);

 private:
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
};

// The release service's answer and a checksum file are a few kilobytes (a
// release with long notes and many assets stays well below a megabyte); a
// longer answer is refused rather than read into memory without end.
inline constexpr uint64_t kMaxHttpsGetBytes = 8u << 20;

// The body of a 200 answer that arrived whole and holds at most
// kMaxHttpsGetBytes; nothing on any failure.
std::optional<std::string> HttpsGet(const HttpsTarget& target);

}  // namespace launcher
