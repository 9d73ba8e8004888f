/*
 * Runs one GET over WinHTTP and reads its answer in pieces. Open has to succeed before the status,
 * the headers or the body are asked for, and the body is read until an empty piece. HttpsGet
 * follows that order and adds the size limits.
 */
#include "https_client.h"

#include "core/text.h"
#include "core/update_release.h"

namespace launcher {

std::optional<HttpsTarget> HttpsTargetFromUrl(const std::wstring& url) {
  const std::optional<HttpsAddress> address = SplitHttpsUrl(WideToUtf8(url));
  if (!address) return std::nullopt;
  return HttpsTarget{Utf8ToWide(address->host), address->port, Utf8ToWide(address->path)};
}

HttpsRequest::~HttpsRequest() {
  if (request_ != nullptr) WinHttpCloseHandle(request_);
  if (connection_ != nullptr) WinHttpCloseHandle(connection_);
  if (session_ != nullptr) WinHttpCloseHandle(session_);
}

bool HttpsRequest::Open(const HttpsTarget& target) {
  const std::wstring agent = Utf8ToWide(kUpdateUserAgent);
  // Each handle goes straight into its member, so after an early return the destructor closes
  // those already opened. Open is meant for one call per object, since another would overwrite
  // them.
  session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
  if (session_ == nullptr) return false;
  connection_ = WinHttpConnect(session_, target.host.c_str(), target.port, 0);
  if (connection_ == nullptr) return false;
  request_ =
      WinHttpOpenRequest(connection_, L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (request_ == nullptr) return false;
  return WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) &&
         WinHttpReceiveResponse(request_, nullptr);
}

DWORD HttpsRequest::Status() const {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    // 0 is no HTTP status, so a failed query cannot pass for a 200.
    return 0;
  }
  return status;
}

std::optional<uint64_t> HttpsRequest::ContentLength() const {
  wchar_t text[32] = {};
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           text, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  uint64_t length = 0;
  bool digits = false;
  for (const wchar_t* c = text; *c != 0; ++c) {
    // The limit is 1844674407370955160: times 10 plus a digit of 9 it still fits 64 bits. The test
    // comes before the multiplication, which would otherwise wrap around to a small length.
    if (*c < L'0' || *c > L'9' || length > (UINT64_MAX - 9) / 10) return std::nullopt;
    length = length * 10 + static_cast<uint64_t>(*c - L'0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return length;
}

bool HttpsRequest::ReadPiece(std::string& piece) {
  piece.clear();
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(request_, &available)) return false;
  if (available == 0) return true;
  piece.resize(available);
  DWORD read = 0;
  // Data was announced, so reading none is a failure; an empty piece returned with true therefore
  // means the end of the body.
  if (!WinHttpReadData(request_, piece.data(), available, &read) || read == 0) return false;
  piece.resize(read);
  return true;
}

std::optional<std::string> HttpsGet(const HttpsTarget& target) {
  HttpsRequest request;
  if (!request.Open(target) || request.Status() != HTTP_STATUS_OK) return std::nullopt;
  const std::optional<uint64_t> length = request.ContentLength();
  // A declared length above 8388608 bytes is refused before any of the body is read.
  if (length && *length > kMaxHttpsGetBytes) return std::nullopt;
  std::string body;
  std::string piece;
  do {
    if (!request.ReadPiece(piece)) return std::nullopt;
    body += piece;
    // The running total is checked as well, because the server may declare no length.
    if (body.size() > kMaxHttpsGetBytes) return std::nullopt;
  } while (!piece.empty());
  // A connection that ends early can look like a normal end; the declared length exposes the
  // shortened body.
  if (length && body.size() != *length) return std::nullopt;
  return body;
}

}  // namespace launcher
