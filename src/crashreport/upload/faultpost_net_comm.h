// The reporter's side of the network library: one connection per exchange,
// and the handler that turns the server's answers into the send-wanted flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/network/zephrin_service.h"

// The crash server's service number and its commands.
inline constexpr uint32_t kCrashService = 5;
inline constexpr uint32_t kCommandQuery = 1;
inline constexpr uint32_t kCommandUpload = 2;
inline constexpr uint32_t kRequestTimeoutMs = 30000;

// The state one exchange shares with the response handler: an auto-reset
// event that each answer signals, and the send-wanted flag, which answers
// only ever set. The handler writes the flag before it signals, the waiting
// thread reads it after the wait, so the event orders the two.
class UploadSignal {
 public:
  void Signal();
  // Waits until signalled and resets the event.
  void Wait();

  void SetSendWanted() { send_wanted_.store(true); }
  bool send_wanted() const { return send_wanted_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  std::atomic<bool> send_wanted_{false};
};

class CFaultpostResponseHandler final : public IZephrinServiceHandler {
 public:
  // A fresh handler has no reference; its owner takes the first.
  explicit CFaultpostResponseHandler(std::shared_ptr<UploadSignal> signal) : signal_(std::move(signal)) {}

  uint32_t AddRef() override;
  uint32_t Release() override;
  int32_t OnServiceEvent(uintptr_t) override { return 0; }
  int32_t OnServiceNotify(uintptr_t) override { return 0; }
  // Sets the send-wanted flag for a parsed answer with error 0 and result 1;
  // signals the event for every answer.
  int32_t OnResponse(uint32_t service, uint32_t command, const uint8_t* data, uint32_t length, uintptr_t context,
                     uint32_t status) override;

 private:
  ~CFaultpostResponseHandler() = default;

  std::atomic<uint32_t> refs_{0};
  const std::shared_ptr<UploadSignal> signal_;
};

class CFaultpostNetComm {
 public:
  // Creates the service object when the library has its creator, sets the
  // crash server's URL and the product facts when the library exports those.
  CFaultpostNetComm(const NetworkLibrary* library, std::shared_ptr<UploadSignal> signal,
                    uint32_t timeout_ms = kRequestTimeoutMs);
  // Shuts the service down and releases it and the handler.
  virtual ~CFaultpostNetComm();
  CFaultpostNetComm(const CFaultpostNetComm&) = delete;
  CFaultpostNetComm& operator=(const CFaultpostNetComm&) = delete;

  // Sends one request to the crash service; false when there is no service
  // object (then no answer will come).
  bool Send(uint32_t command, const std::string& bytes);

 private:
  IZephrinService* service_ = nullptr;  // one reference, ours
  CFaultpostResponseHandler* handler_ = nullptr;  // one reference, ours
  const uint32_t timeout_ms_;
};

// The crash server's base URL: the setting "CrashServerUrl" under the
// browser's key of the current user, else the maker's service.
std::string CrashServerUrl();
inline constexpr char kDefaultCrashServerUrl[] = "https://crashreport.qovaro.com/faultpost";
