// HttpClient over WinHTTP, synchronous. Cancel() closes the request handle
// from the calling thread, which makes a blocked WinHTTP call return.
#include "platform/win32/win32_util.h"

#include <winhttp.h>

#include <atomic>
#include <mutex>

#include "platform/http_client.h"
#include "platform/text.h"

namespace platform {
namespace {

// 16 MiB (16777216 bytes); a longer answer makes the whole request fail rather than being cut
// short.
constexpr size_t kMaxBody = 16u << 20;

// Each Post opens its own session, connection and request and closes them before it returns. The
// handles are members so that Cancel() on another thread can reach them; the mutex covers opening
// and closing but not the blocking calls, or Cancel() would have to wait for them.
class WinHttpClient final : public HttpClient {
 public:
  ~WinHttpClient() override { CloseAll(); }

  HttpResult Post(const std::string& url, const Headers& headers, std::string_view body,
                  uint32_t timeout_ms) override {
    HttpResult result;
    if (cancelled_.load()) {
      result.outcome = HttpResult::Outcome::kCancelled;
      return result;
    }
    const std::wstring wide_url = win32::ToWide(text::FromUtf8(url));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks for a pointer into wide_url instead of a copy, so
    // wide_url has to outlive parts.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return result;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return result;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra part is what follows the path, such as ?id=5, and has to go out with it.
    if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // The calls below use a copy of the handle: Cancel() may close it (which
    // makes a blocked call fail) and clear the member meanwhile.
    HINTERNET request = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked again under the lock: Cancel() sets the flag before it takes the mutex, so either
      // the flag is seen here or Cancel() finds the handles opened below and closes them.
      if (cancelled_.load()) {
        result.outcome = HttpResult::Outcome::kCancelled;
        return result;
      }
      session_ = ::WinHttpOpen(L"qvcrashreport", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
      if (session_ == nullptr) return result;
      // The limit applies separately to resolving, connecting, sending and receiving, so a Post
      // can last longer than timeout_ms in total.
      const int t = static_cast<int>(timeout_ms);
      ::WinHttpSetTimeouts(session_, t, t, t, t);
      connect_ = ::WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
      if (connect_ != nullptr) {
        const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        request_ = ::WinHttpOpenRequest(connect_, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
      }
      if (request_ == nullptr) {
        CloseLocked();
        return result;
      }
      // A 3xx answer is handed back with its own status instead of being followed.
      DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
      ::WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects));
      request = request_;
    }

    std::wstring header_text;
    for (const auto& [name, value] : headers) {
      header_text += win32::ToWide(text::FromUtf8(name + ": " + value + "\r\n"));
    }
    // A header length of -1 lets WinHTTP measure the zero-terminated text.
    bool ok = ::WinHttpSendRequest(request, header_text.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_text.c_str(),
                                   static_cast<DWORD>(-1L), const_cast<char*>(body.data()),
                                   static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) &&
              ::WinHttpReceiveResponse(request, nullptr);
    DWORD status = 0;
    if (ok) {
      DWORD size = sizeof(status);
      ok = ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    }
    while (ok) {
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(request, &available)) {
        ok = false;
        break;
      }
      if (available == 0) break;
      if (result.body.size() + available > kMaxBody) {
        ok = false;
        break;
      }
      const size_t at = result.body.size();
      result.body.resize(at + available);
      DWORD read = 0;
      if (!::WinHttpReadData(request, result.body.data() + at, available, &read)) {
        ok = false;
        break;
      }
      result.body.resize(at + read);
    }
    // Taken before CloseAll(), since closing handles may overwrite the thread's last error.
    const DWORD error = ok ? 0 : ::GetLastError();
    CloseAll();
    if (ok) {
      // An HTTP error status such as 404 or 500 still counts as answered.
      result.outcome = HttpResult::Outcome::kAnswered;
      result.status_code = static_cast<int>(status);
    } else {
      result.body.clear();
      // A timeout is reported as cancelled too, not as failed.
      result.outcome = (cancelled_.load() || error == ERROR_WINHTTP_TIMEOUT || error == ERROR_WINHTTP_OPERATION_CANCELLED)
                           ? HttpResult::Outcome::kCancelled
                           : HttpResult::Outcome::kFailed;
    }
    return result;
  }

  void Cancel() override {
    cancelled_.store(true);
    CloseAll();
  }

 private:
  void CloseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
  }
  // The caller holds mutex_. Children close before their parents, and the nulls leave a second
  // call nothing to close, as when Cancel() and Post both get here.
  void CloseLocked() {
    for (HINTERNET* h : {&request_, &connect_, &session_}) {
      if (*h != nullptr) ::WinHttpCloseHandle(*h);
      *h = nullptr;
    }
  }

  // Never set back to false: after Cancel(), every later Post returns kCancelled at once.
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;  // guards the handles
  HINTERNET session_ = nullptr;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Create() { return std::make_unique<WinHttpClient>(); }

}  // namespace platform
