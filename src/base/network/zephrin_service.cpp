/*
 * Sends requests over HTTP and reports each outcome to the caller's handler from a background
 * thread. SendRequest copies the URL and product headers out of process-wide settings, so later
 * changes affect only later requests, and starts a thread that runs the request and then calls the
 * handler. Request::Run puts the blocking transfer on a second thread, so its own wait can end at
 * the time-out or a cut-off. Shutdown cuts off pending requests and joins their threads, except
 * one it is called from.
 */
#include "base/network/zephrin_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http_client.h"

namespace {

// Process-wide settings of the library: base URLs by service number and the
// product facts sent with every request.
struct LibrarySettings {
  // Guards both members below, which all service objects of the process share.
  std::mutex mutex;
  std::map<uint32_t, std::string> urls;
  platform::HttpClient::Headers product_headers;
};

LibrarySettings& Settings() {
  static LibrarySettings* settings = new LibrarySettings;  // never freed: threads may outlive main
  return *settings;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return out;
}

// Judges the host by its text alone and resolves no names. An IPv6 address is expected with its
// brackets.
bool IsLoopbackHost(std::string_view host) {
  const std::string h = Lower(host);
  if (h == "localhost" || h == "[::1]") return true;
  // 127.0.0.0/8 in dotted decimal, four parts of 0..255.
  if (h.rfind("127.", 0) != 0) return false;
  int parts = 0;
  size_t i = 0;
  // The <= lets a trailing dot produce an empty last part, so "127.0.0.1." is refused. "127.1" is
  // refused too, having two parts instead of four.
  while (i <= h.size()) {
    size_t j = h.find('.', i);
    if (j == std::string::npos) j = h.size();
    const std::string_view part(h.data() + i, j - i);
    // Limiting a part to one to three digits also keeps std::stoi below from throwing.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

// One request on its way: the transfer runs on a thread of its own; the
// request's thread waits for it at most the time-out and then answers.
class Request {
 public:
  Request(std::string url, platform::HttpClient::Headers headers, std::string payload, uint32_t timeout_ms)
      : url_(std::move(url)), headers_(std::move(headers)), payload_(std::move(payload)), timeout_ms_(timeout_ms),
        client_(platform::HttpClient::Create()) {}

  // Runs the transfer; answers the status and fills `body`.
  uint32_t Run(std::string& body) {
    std::thread transfer([this] {
      platform::HttpResult r = client_->Post(url_, headers_, payload_, timeout_ms_);
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = std::move(r);
      done_ = true;
      cv_.notify_all();
    });
    uint32_t status;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
      // The flags are tested under the lock before waiting, so a CutOff that came before Run is
      // not lost.
      cv_.wait_until(lock, deadline, [this] { return done_ || cut_off_; });
      // A finished transfer takes precedence: an answer that is already stored is used even if the
      // cut-off or the deadline came as well.
      if (!done_) {
        status = cut_off_ ? kServiceShutDown : kServiceTimedOut;
      } else if (result_.outcome == platform::HttpResult::Outcome::kAnswered) {
        status = result_.status_code == 200 ? kServiceOk : kServiceHttpError;
        if (status == kServiceOk) body = std::move(result_.body);
      } else if (result_.outcome == platform::HttpResult::Outcome::kCancelled) {
        status = cut_off_ ? kServiceShutDown : kServiceTimedOut;
      } else {
        status = kServiceFailed;
      }
    }
    // The lock is released by now, as the transfer thread needs it to store its result and the
    // join would otherwise deadlock. Cancel keeps the join from waiting for a transfer nobody
    // needs any more. The join must stay, because the thread uses this object's members.
    client_->Cancel();
    transfer.join();
    return status;
  }

  // From any thread: ends the wait at once and the transfer soon.
  void CutOff() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set before Cancel, so that a transfer ending as cancelled is reported as kServiceShutDown
      // and not as kServiceTimedOut.
      cut_off_ = true;
      cv_.notify_all();
    }
    client_->Cancel();
  }

 private:
  const std::string url_;
  const platform::HttpClient::Headers headers_;
  const std::string payload_;
  const uint32_t timeout_ms_;
  const std::unique_ptr<platform::HttpClient> client_;

  // Guards done_, cut_off_ and result_; the members above are const and are read without it.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool cut_off_ = false;
  platform::HttpResult result_;
};

class ZephrinService final : public IZephrinService {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t n = --refs_;
    if (n == 0) {
      // Needed even after an explicit Shutdown, since requests refused later still start threads,
      // and destroying a joinable std::thread terminates the process.
      Shutdown();
      delete this;
    }
    return n;
  }
  void Reserved2() override {}
  void Reserved3() override {}

  int32_t SendRequest(uint32_t service, uint32_t command, const uint8_t* payload, uint32_t length,
                      IZephrinServiceHandler* handler, uintptr_t context, uint32_t timeout_ms) override {
    if (handler == nullptr) return -1;
    // This reference keeps the handler alive until the request's thread has called OnResponse and
    // releases it. A null handler is turned away before anything is started.
    handler->AddRef();
    std::string url;
    platform::HttpClient::Headers headers = {{"Content-Type", "application/x-protobuf"}};
    {
      auto& s = Settings();
      std::lock_guard<std::mutex> lock(s.mutex);
      const auto it = s.urls.find(service);
      if (it != s.urls.end()) url = ServiceRequestUrl(it->second, service, command);
      headers.insert(headers.end(), s.product_headers.begin(), s.product_headers.end());
    }
    // The payload is copied, so the caller may reuse its buffer once SendRequest returns.
    auto request = std::make_shared<Request>(url, std::move(headers),
                                             std::string(reinterpret_cast<const char*>(payload), length), timeout_ms);
    // Held from the shut_down_ test until the thread is stored. Shutdown therefore either finds
    // both the request and its thread, or has already set the flag and the request is refused.
    std::lock_guard<std::mutex> lock(mutex_);
    const bool refused = shut_down_ || url.empty();
    const uint32_t early_status = shut_down_ ? kServiceShutDown : kServiceNoUrl;
    if (!refused) pending_.push_back(request);
    // Refused requests get a thread too, so the handler is never called from within SendRequest
    // itself.
    threads_.emplace_back([this, request, refused, early_status, handler, service, command, context] {
      std::string body;
      const uint32_t status = refused ? early_status : request->Run(body);
      // This is the thread's last use of the service object. Code after it must not touch members,
      // because the handler may drop the last reference and a detached thread then outlives the
      // object.
      Forget(request.get());
      handler->OnResponse(service, command, reinterpret_cast<const uint8_t*>(body.data()),
                          static_cast<uint32_t>(body.size()), context, status);
      handler->Release();
    });
    return 0;
  }

  void Shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shut_down_ = true;
      // CutOff takes the request's mutex while this one is held. Keep that order: Request never
      // calls back into the service.
      for (const auto& r : pending_) r->CutOff();
      // The threads are moved out so that they can be joined without the lock, which each of them
      // needs in Forget. A second Shutdown finds only threads added since.
      threads.swap(threads_);
    }
    for (auto& t : threads) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // Shutdown from inside a handler: that thread ends by itself
      } else {
        t.join();
      }
    }
  }

 private:
  // Private, so that outside code cannot delete the object and has to go through Release.
  ~ZephrinService() = default;

  void Forget(const Request* r) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [r](const auto& p) { return p.get() == r; }),
                   pending_.end());
  }

  // Starts at 1: the creator owns the first reference.
  std::atomic<uint32_t> refs_{1};
  std::mutex mutex_;  // guards everything below
  bool shut_down_ = false;
  std::vector<std::shared_ptr<Request>> pending_;
  std::vector<std::thread> threads_;
};

IZephrinService* CreateZephrinServiceImpl() { return new ZephrinService; }

bool SetServiceUrlImpl(uint32_t service, const char* url) {
  auto& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (url == nullptr || !IsAcceptedServiceUrl(url)) {
    // A null or refused URL also removes the one set earlier, so later requests for this service
    // get kServiceNoUrl.
    s.urls.erase(service);
    return false;
  }
  s.urls[service] = url;
  return true;
}

void InitProductParam2Impl(const char* version, uint32_t version_length, uint32_t soft_id, uint32_t supply_id,
                           const char* supply_id2) {
  auto& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The text ends at version_length or at a NUL, whichever comes first, so it needs no terminator.
  std::string v = version ? std::string(version, strnlen(version, version_length)) : std::string();
  s.product_headers = {{"X-Qv-Version", v},
                       {"X-Qv-Soft-Id", std::to_string(soft_id)},
                       {"X-Qv-Supply-Id", std::to_string(supply_id)},
                       {"X-Qv-Supply-Id2", supply_id2 ? supply_id2 : ""}};
  // Header values are single-line texts.
  for (auto& [name, value] : s.product_headers) {
    // CR and LF are among the characters dropped, as a line break would end the header early:
    // "8.2\r\n" becomes "8.2". The unsigned cast keeps bytes from 0x80 up, which would be negative
    // as signed char.
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
                value.end());
  }
}

}  // namespace

const NetworkLibrary* LoadNetworkLibrary() {
  static const NetworkLibrary library{&CreateZephrinServiceImpl, &SetServiceUrlImpl, &InitProductParam2Impl};
  return &library;
}

bool IsAcceptedServiceUrl(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string scheme = Lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // A user part is refused because it stands before the real host: the text ahead of the '@' could
  // read "localhost" while the connection goes elsewhere.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  // An IPv6 literal contains colons itself, so the port is cut after the bracket: "[::1]:8080"
  // gives "[::1]". Other hosts end at the first colon.
  if (host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return false;
  if (scheme == "https") return true;
  return scheme == "http" && IsLoopbackHost(host);
}

std::string ServiceRequestUrl(std::string_view base, uint32_t service, uint32_t command) {
  const size_t scheme_end = base.find("://");
  const size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  // std::min turns npos into the length, so a missing fragment or query becomes an empty range at
  // the end.
  const size_t fragment = std::min(base.find('#', authority), base.size());
  // Capped at the fragment, since a '?' after '#' belongs to the fragment and does not begin a
  // query.
  const size_t query = std::min(base.find('?', authority), fragment);
  std::string url(base.substr(0, query));
  while (url.size() > authority && url.back() == '/') url.pop_back();
  // A base ending in "/api/?k=1#x" with service 7 and command 3 now ends in "/api/7/3?k=1".
  url += "/" + std::to_string(service) + "/" + std::to_string(command);
  url += base.substr(query, fragment - query);
  return url;
}
