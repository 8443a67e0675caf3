// HttpClient over libcurl's easy interface.
#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "platform/http_client.h"

namespace platform {
namespace {

// 16 MiB, 16,777,216 bytes. A body of exactly this size still passes, since OnData refuses only
// what goes beyond it.
constexpr size_t kMaxBody = 16u << 20;

// Threads that make their first requests together all pass through here: one runs the
// initialisation, the others wait until it is done.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlHttpClient final : public HttpClient {
 public:
  // Blocks until the transfer ends. A failure other than a timeout or a cancel leaves the outcome
  // as a fresh HttpResult has it, with an empty body.
  HttpResult Post(const std::string& url, const Headers& headers, std::string_view body,
                  uint32_t timeout_ms) override {
    HttpResult result;
    if (cancelled_.load()) {
      result.outcome = HttpResult::Outcome::kCancelled;
      return result;
    }
    GlobalInitOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return result;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before large bodies.
    list = curl_slist_append(list, "Expect:");

    Transfer transfer{this, &result.body, false};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so the body must outlive the perform call. The size
    // is passed separately because a string_view need not end in a zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlHttpClient::OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // curl calls OnProgress only while NOPROGRESS is off; without this line Cancel could not stop
    // a running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlHttpClient::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      // Any HTTP status counts as an answer, 404 and 500 included. Redirects are not followed, so
      // a 302 arrives here as it is.
      result.outcome = HttpResult::Outcome::kAnswered;
      result.status_code = static_cast<int>(status);
    } else if (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_ABORTED_BY_CALLBACK && !transfer.too_large)) {
      result.outcome = HttpResult::Outcome::kCancelled;
      // Part of the body may have arrived already; it is dropped.
      result.body.clear();
    } else {
      result.body.clear();
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return result;
  }

  // Nothing resets the flag: a running Post ends at its next progress call, and later ones return
  // kCancelled at once.
  void Cancel() override { cancelled_.store(true); }

 private:
  struct Transfer {
    CurlHttpClient* client;
    std::string* body;
    bool too_large;
  };

  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body->size() + n > kMaxBody) {
      t->too_large = true;
      return 0;  // makes curl fail the transfer
    }
    t->body->append(data, n);
    return n;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->client->cancelled_.load() ? 1 : 0;
  }

  std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Create() { return std::make_unique<CurlHttpClient>(); }

}  // namespace platform
