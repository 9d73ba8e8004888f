// A small HTTPS server for the launcher's Wine tests, run natively:
//
//   tw_https_test_server --cert CERT.pem --key KEY.pem -- COMMAND [ARGS...]
//
// It listens on 127.0.0.1 on a port the system picks, serves files from a
// fresh folder, runs COMMAND with TW_TEST_HTTPS_PORT and TW_TEST_HTTPS_ROOT
// in its environment, stops when COMMAND ends, removes the folder and exits
// with COMMAND's exit code.
//
// A request for /p is answered from the file ROOT/p, shaped by files beside it:
//   p.status    the status code (default 200, or 404 when p is missing)
//   p.location  answer 302 with this Location
//   p.truncate  send this many body bytes of p, then close (Content-Length stays p's size)
//   p.no-length send no Content-Length; the end of the body is the end of the connection
//   p.delay-ms  pause this long before each 16 KiB piece of the body
// A POST to /p stores its headers and body as p.received-headers and
// p.received (written whole, then renamed into place). Every request line
// and its User-Agent are appended to ROOT/requests.log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Upper bound on the Content-Length that Serve waits for: 256 MiB.
constexpr std::size_t kMaxBodyBytes = 256u << 20;
constexpr std::size_t kPieceBytes = 16 * 1024;
constexpr int kPollMs = 100;

// Set once in main before the first connection thread starts and only read afterwards, so it needs
// no lock.
fs::path g_root;
// Each connection has its own thread; this keeps their lines in requests.log from mixing.
std::mutex g_log_mutex;

// Nothing means the file cannot be opened, while an empty file gives an empty string. An empty
// p.no-length therefore still counts as present.
std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Writes under a .part name and renames, so that a test polling for the final name never reads
// half a file. The inner block closes the stream, which flushes it, before the rename.
void WriteWhole(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  fs::rename(temporary, path);
}

bool SendAll(SSL* ssl, const char* data, std::size_t size) {
  while (size > 0) {
    // SSL_write takes an int and may send less than asked, so each call is capped at 1 MiB and the
    // loop continues from what was sent.
    const int sent = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Finds a header without regard to case, or returns an empty string. The search begins after the
// first line break, which skips the request line, and the colon is part of the comparison, so
// "Content" does not match "Content-Length". It relies on the last header line still ending in a
// line break, which Serve keeps.
std::string HeaderValue(const std::string& headers, const std::string& name) {
  std::size_t at = 0;
  while ((at = headers.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(headers.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
      std::size_t start = at + name.size() + 1;
      while (start < headers.size() && headers[start] == ' ') ++start;
      return headers.substr(start, headers.find("\r\n", start) - start);
    }
  }
  return {};
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

void Respond(SSL* ssl, const std::string& method, const std::string& target,
             const std::string& headers, const std::string& body) {
  // Only the lookup drops the query; the log above keeps the target as it was sent.
  const std::string path = target.substr(0, target.find('?'));
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    std::ofstream log(g_root / "requests.log", std::ios::app);
    log << method << ' ' << target << ' ' << HeaderValue(headers, "User-Agent") << '\n';
  }
  if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
    SendAll(ssl, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 67);
    return;
  }
  const fs::path file = g_root / path.substr(1);
  auto sidecar = [&](const char* suffix) { return ReadText(file.string() + suffix); };

  if (method == "POST") {
    WriteWhole(file.string() + ".received-headers", headers);
    WriteWhole(file.string() + ".received", body);
  }
  std::string response;
  // A redirect wins over p.status and over p itself, but a POST has already been stored by now.
  if (const auto location = sidecar(".location")) {
    response = "HTTP/1.1 302 Found\r\nLocation: " + Trim(*location) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(ssl, response.data(), response.size());
    return;
  }
  const std::optional<std::string> content = ReadText(file);
  int status = content ? 200 : 404;
  // The status file applies whether or not p exists, so an error answer can be given with or
  // without a body.
  if (const auto text = sidecar(".status")) status = std::atoi(text->c_str());
  // Only GET carries the file's bytes; a POST is answered with an empty body.
  const std::string payload = method == "GET" ? content.value_or("") : "";
  response = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
             "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
  if (!sidecar(".no-length"))
    response += "Content-Length: " + std::to_string(payload.size()) + "\r\n";
  response += "\r\n";
  if (!SendAll(ssl, response.data(), response.size())) return;

  // The headers have already announced the full size, so a smaller limit leaves the client with a
  // short body. With p of 40000 bytes and p.truncate of 20000, Content-Length says 40000 and two
  // pieces follow, 16384 and 3616 bytes.
  std::size_t limit = payload.size();
  if (const auto text = sidecar(".truncate"))
    limit = std::min<std::size_t>(limit, std::stoul(*text));
  const int delay_ms = std::atoi(sidecar(".delay-ms").value_or("0").c_str());
  for (std::size_t at = 0; at < limit; at += kPieceBytes) {
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (!SendAll(ssl, payload.data() + at, std::min(kPieceBytes, limit - at))) return;
  }
}

// Handles one request on one connection and owns the client socket, which it closes on every path.
// A failed handshake or incomplete headers get no answer.
void Serve(SSL_CTX* context, int client) {
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[16384];
    std::size_t header_end = std::string::npos;
    while (header_end == std::string::npos && request.size() < kMaxHeaderBytes) {
      const int got = SSL_read(ssl, buffer, sizeof(buffer));
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
      // Searches all that has arrived, since the blank line may be split between two reads.
      header_end = request.find("\r\n\r\n");
    }
    if (header_end != std::string::npos) {
      // Keeps the line break of the last header and drops the blank line.
      const std::string headers = request.substr(0, header_end + 2);
      // The last read may already have brought the start of the body.
      std::string body = request.substr(header_end + 4);
      // Without a Content-Length the empty text parses as 0 and no body is awaited.
      const std::size_t length = std::min<std::size_t>(
          std::strtoull(HeaderValue(headers, "Content-Length").c_str(), nullptr, 10),
          kMaxBodyBytes);
      while (body.size() < length) {
        const int got = SSL_read(ssl, buffer, sizeof(buffer));
        if (got <= 0) break;
        body.append(buffer, static_cast<std::size_t>(got));
      }
      // In "GET /p HTTP/1.1" the spaces are at 3 and 6, giving the method "GET" and the target
      // "/p".
      const std::size_t space = headers.find(' ');
      const std::size_t second = headers.find(' ', space + 1);
      if (space != std::string::npos && second != std::string::npos) {
        Respond(ssl, headers.substr(0, space), headers.substr(space + 1, second - space - 1),
                headers, body);
      }
    }
    // Tells the client that the stream ended on purpose, which matters when no length was sent.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  close(client);
}

}  // namespace

int main(int argc, char** argv) {
  const char* cert = nullptr;
  const char* key = nullptr;
  // Index of COMMAND in argv; 0 means that no "--" was seen.
  int command = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cert") == 0 && i + 1 < argc) {
      cert = argv[++i];
    } else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      key = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      command = i + 1;
      // Whatever follows belongs to COMMAND, even if it looks like one of the server's options.
      break;
    }
  }
  if (cert == nullptr || key == nullptr || command == 0 || command >= argc) {
    std::fprintf(stderr, "usage: tw_https_test_server --cert CERT --key KEY -- COMMAND...\n");
    return 2;
  }

  // A client that hangs up mid-answer (a cancelled download) must not end the server.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    return 2;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t address_size = sizeof(address);
  // Port 0 lets the system choose, and getsockname reads the choice back into address. The socket
  // listens before COMMAND starts, so its first connection cannot come too early.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &address_size) != 0) {
    std::perror("tw_https_test_server: listen");
    return 2;
  }

  char root_template[] = "/tmp/tw-https-root-XXXXXX";
  if (mkdtemp(root_template) == nullptr) {
    std::perror("tw_https_test_server: mkdtemp");
    return 2;
  }
  g_root = root_template;
  // Both variables must be set before the spawn, because COMMAND receives a copy of this
  // environment.
  setenv("TW_TEST_HTTPS_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
  setenv("TW_TEST_HTTPS_ROOT", g_root.c_str(), 1);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[command], nullptr, nullptr, argv + command, environ) != 0) {
    std::perror("tw_https_test_server: spawn");
    fs::remove_all(g_root);
    return 2;
  }

  int child_status = 0;
  // waitpid returns 0 while COMMAND runs. The poll below waits at most 100 ms, so its end is
  // noticed soon even when nobody connects.
  while (waitpid(child, &child_status, WNOHANG) == 0) {
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, kPollMs) <= 0) continue;
    const int client = accept(listener, nullptr, nullptr);
    // A thread for each connection keeps a delayed answer from holding up other requests.
    if (client >= 0) std::thread(Serve, context, client).detach();
  }
  close(listener);
  std::error_code ignored;
  // A failed removal is ignored so that it cannot replace COMMAND's result.
  fs::remove_all(g_root, ignored);
  // A COMMAND ended by a signal has no exit code and is reported as 1.
  return WIFEXITED(child_status) ? WEXITSTATUS(child_status) : 1;
}
