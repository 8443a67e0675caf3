// One HTTP(S) POST at a time, blocking, cancellable from another thread.
// The POSIX backend is libcurl, the Win32 backend WinHTTP. Neither follows
// redirects or accepts schemes other than http and https; certificates are
// always verified.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct HttpResult {
  enum class Outcome {
    kAnswered,   // a complete HTTP response arrived (any status code)
    kFailed,     // no connection, TLS failure, reset, malformed answer
    kCancelled,  // Cancel() or the time-out ended the transfer
  };
  Outcome outcome = Outcome::kFailed;
  int status_code = 0;  // HTTP status when answered
  std::string body;
};

class HttpClient {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  static std::unique_ptr<HttpClient> Create();

  virtual ~HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Posts `body` to `url` and waits for the whole answer. `timeout_ms`
  // bounds the transfer (connection included); a transfer still running
  // then ends as kCancelled. Answer bodies above 16 MiB fail.
  virtual HttpResult Post(const std::string& url, const Headers& headers, std::string_view body,
                          uint32_t timeout_ms) = 0;
  // Thread-safe: makes a running Post return kCancelled soon (within about
  // a second), and every later Post at once.
  virtual void Cancel() = 0;

 protected:
  HttpClient() = default;
};

}  // namespace platform
