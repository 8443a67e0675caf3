/*
 * Carries requests to the crash server and turns its asynchronous answers into something a thread
 * can wait for. Send passes the handler along with each request; OnResponse later records a
 * positive answer in the shared UploadSignal and wakes the waiting thread. The connection and the
 * handler are tied by reference counts, so the handler stays alive until the connection has let go
 * of the service.
 */
#include "crashreport/upload/faultpost_net_comm.h"

#include "base/install_info.h"
#include "crash.pb.h"
#include "platform/registry.h"
#include "platform/text.h"

void UploadSignal::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  cv_.notify_one();
}

void UploadSignal::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The stored flag lets an answer that came before the wait count, and the predicate ignores
  // spurious wake-ups. Two signals before one wait merge into one.
  cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

uint32_t CFaultpostResponseHandler::AddRef() { return ++refs_; }

uint32_t CFaultpostResponseHandler::Release() {
  const uint32_t n = --refs_;
  // The object is gone after this, so the count is returned from the local copy.
  if (n == 0) delete this;
  return n;
}

int32_t CFaultpostResponseHandler::OnResponse(uint32_t, uint32_t, const uint8_t* data, uint32_t length, uintptr_t,
                                              uint32_t status) {
  if (status == kServiceOk) {
    CrashResponse response;
    // The partial parse and the explicit check: a missing field fails
    // without protobuf logging about it.
    if (response.ParsePartialFromArray(data, static_cast<int>(length)) && response.IsInitialized() &&
        response.error() == 0 && response.result() == 1) {
      signal_->SetSendWanted();
    }
  }
  // Failed and unreadable answers signal too; otherwise the thread in Wait would stay blocked.
  signal_->Signal();
  return 0;
}

CFaultpostNetComm::CFaultpostNetComm(const NetworkLibrary* library, std::shared_ptr<UploadSignal> signal,
                                     uint32_t timeout_ms)
    : timeout_ms_(timeout_ms) {
  // On either early return both pointers stay null, so Send reports false and the destructor has
  // nothing to release.
  if (library == nullptr || library->CreateZephrinService == nullptr) return;
  service_ = library->CreateZephrinService();
  if (service_ == nullptr) return;
  handler_ = new CFaultpostResponseHandler(std::move(signal));
  handler_->AddRef();
  if (library->SetServiceUrl != nullptr) library->SetServiceUrl(kCrashService, CrashServerUrl().c_str());
  if (library->InitProductParam2 != nullptr) {
    std::u16string version;
    base::GetInstallVersion(version);
    char buffer[32] = {};
    // One byte is left for the terminator: a version of 40 bytes is cut to 31.
    const std::string v = text::ToUtf8(version).substr(0, sizeof(buffer) - 1);
    v.copy(buffer, v.size());
    library->InitProductParam2(buffer, static_cast<uint32_t>(v.size()), base::GetSoftId(),
                               base::GetSupplyId(), base::GetSupplyId2().c_str());
  }
}

CFaultpostNetComm::~CFaultpostNetComm() {
  if (service_ != nullptr) {
    service_->Shutdown();
    service_->Release();
  }
  if (handler_ != nullptr) handler_->Release();
}

bool CFaultpostNetComm::Send(uint32_t command, const std::string& bytes) {
  if (service_ == nullptr) return false;
  service_->SendRequest(kCrashService, command, reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<uint32_t>(bytes.size()), handler_, 0, timeout_ms_);
  // True means only that the request was handed to the service; the result arrives through the
  // handler.
  return true;
}

std::string CrashServerUrl() {
  const auto key =
      platform::OpenRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser", platform::RegAccess::kRead);
  std::u16string url;
  if (key && key->QueryString(u"CrashServerUrl", url) && !url.empty()) return text::ToUtf8(url);
  return kDefaultCrashServerUrl;
}
