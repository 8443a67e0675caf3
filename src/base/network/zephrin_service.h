// The network library through which crash reports travel.
//
// A service object sends requests (service number, command, payload) to the
// server set for the service number and answers each through the caller's
// handler exactly once, on a thread of the library: with the answer's
// payload, or with a non-zero status when the request failed, timed out or
// was cut off by Shutdown.
//
// On the wire (HTTP/1.1): a request is
//   POST <base URL>/<service>/<command>
//   Content-Type: application/x-protobuf
//   X-Qv-Version, X-Qv-Soft-Id, X-Qv-Supply-Id, X-Qv-Supply-Id2: the product
//   facts given to InitProductParam2 (absent until then)
// with the payload as the body (the service path is joined to the base URL's
// path, before its query). A "200" answer delivers its body as the
// response payload with status kServiceOk; any other answer is
// kServiceHttpError. No redirect is followed.
//
// Base URLs must be https; plain http is accepted only for loopback hosts
// (127.0.0.0/8, "localhost", [::1]), which tests and local servers use.
// Requests for a service without an accepted URL are answered with
// kServiceNoUrl.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/network/qv_unknown.h"

// Status values of a response callback.
inline constexpr uint32_t kServiceOk = 0;
inline constexpr uint32_t kServiceNoUrl = 1;        // no base URL, or one the policy refuses
inline constexpr uint32_t kServiceFailed = 2;       // no connection, TLS failure, broken answer
inline constexpr uint32_t kServiceTimedOut = 3;     // no complete answer within the time-out
inline constexpr uint32_t kServiceHttpError = 4;    // an answer other than 200
inline constexpr uint32_t kServiceShutDown = 5;     // Shutdown() came before the answer

class IZephrinServiceHandler : public IQVUnknown {
 public:
  // Notifications the library may send; answer 0.
  virtual int32_t OnServiceEvent(uintptr_t value) = 0;
  virtual int32_t OnServiceNotify(uintptr_t value) = 0;
  // The one answer to a request. `data` is valid during the call only.
  virtual int32_t OnResponse(uint32_t service, uint32_t command, const uint8_t* data, uint32_t length,
                             uintptr_t context, uint32_t status) = 0;

 protected:
  ~IZephrinServiceHandler() = default;
};

class IZephrinService : public IQVUnknown {
 public:
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  // Queues a request; the handler gets one reference until its answer has
  // been delivered. Answers 0 (a request that cannot even start is answered
  // through the handler as well).
  virtual int32_t SendRequest(uint32_t service, uint32_t command, const uint8_t* payload, uint32_t length,
                              IZephrinServiceHandler* handler, uintptr_t context, uint32_t timeout_ms) = 0;
  // Cuts off every outstanding request (their handlers get kServiceShutDown
  // if not answered yet), waits for the library's threads and refuses later
  // requests with kServiceShutDown. Call before the last Release.
  virtual void Shutdown() = 0;

 protected:
  ~IZephrinService() = default;
};

// The library's exports. Any of them may be missing from a library; callers
// check each before use.
struct NetworkLibrary {
  // A new service object with one reference, or null.
  IZephrinService* (*CreateZephrinService)() = nullptr;
  // Sets the base URL of a service number for every service object of the
  // process; answers false (and clears it) when the policy refuses it.
  bool (*SetServiceUrl)(uint32_t service, const char* url) = nullptr;
  void (*InitProductParam2)(const char* version, uint32_t version_length, uint32_t soft_id, uint32_t supply_id,
                            const char* supply_id2) = nullptr;
};

// The built-in network library.
const NetworkLibrary* LoadNetworkLibrary();

// True for https URLs and for http URLs of a loopback host; no user part,
// no blanks or control characters.
bool IsAcceptedServiceUrl(std::string_view url);

// The address of one request: "/<service>/<command>" joined to the base
// URL's path (trailing slashes dropped), the base's query kept after it,
// its fragment (never sent) dropped.
std::string ServiceRequestUrl(std::string_view base, uint32_t service, uint32_t command);
