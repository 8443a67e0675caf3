/*
 * Checks which service addresses the network library accepts, how it builds request addresses, and
 * what a handler hears after success, failure, time-out and shutdown. Most service tests go
 * through SendOne, which sets the address of service 5, sends one request to a test server, shuts
 * the service down and returns the recorded answers. Handlers live on the test's stack, so a
 * service must be shut down before its handler goes out of scope. Asserting exactly one answer
 * catches both a lost answer and a repeated one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/network/zephrin_service.h"
#include "crash.pb.h"
#include "support/crash_server.h"

namespace {

// The accepted rows show that the scheme's letter case is ignored and that loopback means the
// whole 127 block, localhost and the IPv6 address ::1. The refused rows put loopback text where it
// is not the host: as the front of a longer name, as a user part, or behind a fragment sign.
// Others break the form itself, with an octet of 256, an empty host, a space or no scheme.
TEST(ServiceUrlTest, HttpsAnywherePlainHttpOnlyToLoopback) {
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://crashreport.qovaro.com/faultpost", true},
      {"HTTPS://example.org", true},
      {"http://127.0.0.1:8080/faultpost", true},
      {"http://127.255.3.4/x", true},
      {"http://localhost:1/", true},
      {"http://[::1]:99/x", true},
      {"http://crashreport.qovaro.com/faultpost", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0.1@evil.example/", false},   // a user part hides the real host
      {"http://evil.example#@127.0.0.1/", false},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.256/", false},
      {"http://[::2]/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https://host/a b", false},
      {"127.0.0.1:80", false},
      {"", false},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each failing row, named by its
  // address.
  for (const auto& c : cases) EXPECT_EQ(IsAcceptedServiceUrl(c.url), c.accepted) << c.url;
}

// Service 5 and command 1 add "/5/1" to the path, ahead of a query, and the fragment is dropped.
// Trailing slashes of the path are folded into one separator, but slashes inside a query belong to
// the query and stay. In the last row the question mark after the fragment sign starts no query,
// so only "?c" survives.
TEST(ServiceUrlTest, TheServicePathIsJoinedToTheBaseAsAnAddress) {
  const struct {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://crash.example/faultpost", "https://crash.example/faultpost/5/1"},
      {"https://crash.example/faultpost/", "https://crash.example/faultpost/5/1"},
      {"https://crash.example/faultpost//", "https://crash.example/faultpost/5/1"},
      {"https://crash.example", "https://crash.example/5/1"},
      {"https://crash.example/", "https://crash.example/5/1"},
      {"https://crash.example/faultpost?key=v&x=1", "https://crash.example/faultpost/5/1?key=v&x=1"},
      {"https://crash.example/faultpost/?key=v", "https://crash.example/faultpost/5/1?key=v"},
      {"https://crash.example/faultpost#part", "https://crash.example/faultpost/5/1"},
      {"https://crash.example/faultpost?key=v#part", "https://crash.example/faultpost/5/1?key=v"},
      {"https://crash.example?key=/a/b", "https://crash.example/5/1?key=/a/b"},
      {"http://127.0.0.1:8080/a/b?c#d?e", "http://127.0.0.1:8080/a/b/5/1?c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServiceRequestUrl(c.base, 5, 1), c.url) << c.base;
}

// Records every answer a handler gets.
class RecordingHandler final : public IZephrinServiceHandler {
 public:
  // Counts only; nothing is deleted when the count falls. SendOne compares the final count with
  // the starting value.
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  int32_t OnServiceEvent(uintptr_t) override { return 0; }
  int32_t OnServiceNotify(uintptr_t) override { return 0; }
  // Runs on a thread of the library, so the list is guarded by the mutex. The bytes are copied
  // into a string, which lets the test read them after the call has returned.
  int32_t OnResponse(uint32_t service, uint32_t command, const uint8_t* data, uint32_t length, uintptr_t,
                     uint32_t status) override {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back({service, command, std::string(reinterpret_cast<const char*>(data), length), status,
                       std::this_thread::get_id()});
    cv.notify_all();
    return 0;
  }
  // Waits for the first answer.
  bool WaitAnswer(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers an answer that came before the wait began: it then returns true at
    // once. False means the limit passed with no answer.
    return cv.wait_for(lock, limit, [this] { return !answers.empty(); });
  }

  struct Answer {
    uint32_t service, command;
    std::string payload;
    uint32_t status;
    // Kept so that a test can tell the delivering thread from its own.
    std::thread::id thread;
  };
  // Starts at 1 for the test's own reference.
  std::atomic<uint32_t> refs{1};
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Answer> answers;
};

// The serialised query is the request body; the test server lists the signatures it has read
// through Queries().
std::string QueryBytes(const std::string& signature) {
  CrashQuery q;
  q.set_signature(signature);
  return q.SerializeAsString();
}

// Sends one query through a fresh service object and shuts it down once it
// has been answered (or after `shutdown_after`); returns every answer.
std::vector<RecordingHandler::Answer> SendOne(const std::string& base_url, const std::string& payload,
                                              uint32_t timeout_ms,
                                              std::chrono::milliseconds shutdown_after = std::chrono::seconds(20)) {
  const NetworkLibrary* lib = LoadNetworkLibrary();
  lib->SetServiceUrl(5, base_url.c_str());
  IZephrinService* service = lib->CreateZephrinService();
  RecordingHandler handler;
  service->SendRequest(5, 1, reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint32_t>(payload.size()),
                       &handler, 0, timeout_ms);
  // The result is not needed here. If the limit passes first, the Shutdown below answers the
  // outstanding request, and the caller sees that status.
  handler.WaitAnswer(shutdown_after);
  service->Shutdown();  // joins the library's threads: no answer can come later
  service->Release();
  // Back at 1 means that each AddRef of the library was matched by a Release. More than 1 would
  // leave it with a pointer to a handler that is about to leave the stack.
  EXPECT_EQ(handler.refs.load(), 1u) << "the library keeps a reference to the handler";
  // Read without the handler's mutex, because the threads that could append have been joined.
  return handler.answers;
}

TEST(ZephrinServiceTest, AnswerCarriesTheServersPayloadOnAThreadOfTheLibrary) {
  qvtest::CrashServerProcess server({"--want", "0123"});
  ASSERT_TRUE(server.running());
  const auto answers = SendOne(server.base_url(), QueryBytes("0123"), 5000);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, kServiceOk);
  EXPECT_EQ(answers[0].service, 5u);
  EXPECT_EQ(answers[0].command, 1u);
  EXPECT_NE(answers[0].thread, std::this_thread::get_id());
  CrashResponse r;
  ASSERT_TRUE(r.ParseFromString(answers[0].payload));
  // The result is 1 because the signature is on the server's want list; a signature that is not
  // listed gets 0.
  EXPECT_EQ(r.result(), 1u);
  // A single entry shows that the request was sent once and its signature arrived unchanged.
  EXPECT_EQ(server.Queries(), std::vector<std::string>{"0123"});
}

TEST(ZephrinServiceTest, EveryFailureIsAnsweredExactlyOnce) {
  qvtest::CrashServerProcess refusing({"--refuse"});
  qvtest::CrashServerProcess malformed_target;  // gets a body that is no query: HTTP 400
  qvtest::CrashServerProcess gone;
  ASSERT_TRUE(refusing.running() && malformed_target.running() && gone.running());
  // Taken while the server still runs. After Stop nothing listens there, so the connection itself
  // fails, unlike the rows where a server answers with an error code.
  const std::string gone_url = gone.base_url();
  gone.Stop();

  const struct {
    const char* name;
    std::string url, payload;
    uint32_t status;
  } cases[] = {
      {"503 answer", refusing.base_url(), QueryBytes("a"), kServiceHttpError},
      {"400 answer", malformed_target.base_url(), "\xff\xff", kServiceHttpError},
      {"nobody listening", gone_url, QueryBytes("a"), kServiceFailed},
      {"plain http to a remote host", "http://crashreport.qovaro.com/faultpost", QueryBytes("a"), kServiceNoUrl},
  };
  // The rows tell three kinds of failure apart: an HTTP error from a server, no connection, and an
  // address that the policy refuses. None of them may hand a payload to the handler.
  for (const auto& c : cases) {
    const auto answers = SendOne(c.url, c.payload, 5000);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].status, c.status) << c.name;
    EXPECT_TRUE(answers[0].payload.empty()) << c.name;
  }
}

TEST(ZephrinServiceTest, StalledServerIsAnsweredThroughTheTimeOut) {
  qvtest::CrashServerProcess server({"--stall", "all"});
  ASSERT_TRUE(server.running());
  const auto start = std::chrono::steady_clock::now();
  // The 300 ms go to the library, while SendOne itself waits up to 20 seconds. If the library
  // ignored its time-out, the Shutdown in SendOne would answer instead, with another status and
  // after the 10-second bound below.
  const auto answers = SendOne(server.base_url(), QueryBytes("a"), 300);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, kServiceTimedOut);
  // Not a speed target: the answer must not wait for the server at all.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Drives the service directly instead of through SendOne, because it needs one request before
// Shutdown and one after it on the same service object.
TEST(ZephrinServiceTest, ShutdownAnswersWhatIsOutstandingAndRefusesLaterRequests) {
  qvtest::CrashServerProcess server({"--stall", "all"});
  ASSERT_TRUE(server.running());
  const NetworkLibrary* lib = LoadNetworkLibrary();
  lib->SetServiceUrl(5, server.base_url().c_str());
  IZephrinService* service = lib->CreateZephrinService();
  RecordingHandler before, after;
  const std::string q = QueryBytes("a");
  const auto* bytes = reinterpret_cast<const uint8_t*>(q.data());
  // A time-out of 60 seconds lies far beyond the 200 ms pause, so the answer to this request has
  // to come from Shutdown.
  service->SendRequest(5, 1, bytes, static_cast<uint32_t>(q.size()), &before, 0, 60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it reach the server
  service->Shutdown();
  // Even a refused request must be answered, or a caller waiting on its handler would hang.
  service->SendRequest(5, 1, bytes, static_cast<uint32_t>(q.size()), &after, 0, 60000);
  ASSERT_TRUE(after.WaitAnswer(std::chrono::seconds(10)));
  service->Release();
  // There is no wait for this handler: the test relies on Shutdown having delivered the answer by
  // the time it returns.
  ASSERT_EQ(before.answers.size(), 1u);
  EXPECT_EQ(before.answers[0].status, kServiceShutDown);
  ASSERT_EQ(after.answers.size(), 1u);
  EXPECT_EQ(after.answers[0].status, kServiceShutDown);
}

TEST(ZephrinServiceTest, ABaseWithAQueryOrFragmentReachesTheService) {
  qvtest::CrashServerProcess server;
  ASSERT_TRUE(server.running());
  // Had the service path been appended to the end of the text, it would land in the query or the
  // fragment and the request would go to the wrong path.
  for (const std::string suffix : {"?channel=beta", "#section", "/?channel=beta#section"}) {
    const auto answers = SendOne(server.base_url() + suffix, QueryBytes("abc"), 5000);
    ASSERT_EQ(answers.size(), 1u) << suffix;
    EXPECT_EQ(answers[0].status, kServiceOk) << suffix;
  }
  // One server serves the three rounds, so its list must hold one query for each suffix.
  EXPECT_EQ(server.Queries(), (std::vector<std::string>{"abc", "abc", "abc"}));
}

// A redirect is never followed: a dump, which holds page memory, must not
// leave for an address the https/loopback policy never saw. The target here
// would accept the request, so a followed redirect shows as its query.
TEST(ZephrinServiceTest, NoRedirectIsFollowed) {
  qvtest::CrashServerProcess target;
  ASSERT_TRUE(target.running());
  // By the HTTP standard, a client that follows 307 or 308 repeats the method and the body, while
  // 303 switches to GET. The codes thus cover both ways of following.
  for (const char* code : {"301", "302", "303", "307", "308"}) {
    qvtest::CrashServerProcess redirecting({"--redirect", target.base_url(), "--redirect-code", code});
    ASSERT_TRUE(redirecting.running());
    const auto answers = SendOne(redirecting.base_url(), QueryBytes("abc"), 5000);
    ASSERT_EQ(answers.size(), 1u) << code;
    // The redirect itself is the final answer, reported like any other HTTP status that is not a
    // success.
    EXPECT_EQ(answers[0].status, kServiceHttpError) << code;
    EXPECT_TRUE(answers[0].payload.empty()) << code;
  }
  // Checked after the loop, since the one target is shared by the five codes.
  EXPECT_TRUE(target.Queries().empty());
}

// Answers are taken up to 16 MiB; a longer one fails whole, though it would
// parse as an answer that wants the files.
TEST(ZephrinServiceTest, AnswersAboveSixteenMebibytesFail) {
  // The first two rows sit on both sides of the limit: 16 << 20 is 16,777,216 bytes and passes,
  // one byte more fails. The third is far above it.
  const struct {
    size_t size;
    uint32_t status;
  } cases[] = {
      {size_t{16} << 20, kServiceOk},
      {(size_t{16} << 20) + 1, kServiceFailed},
      {size_t{20} << 20, kServiceFailed},
  };
  for (const auto& c : cases) {
    qvtest::CrashServerProcess server({"--answer-size", std::to_string(c.size)});
    ASSERT_TRUE(server.running());
    // Four times the usual 5,000 ms, as up to 20 MiB have to arrive before the time runs out.
    const auto answers = SendOne(server.base_url(), QueryBytes("abc"), 20000);
    ASSERT_EQ(answers.size(), 1u) << c.size;
    EXPECT_EQ(answers[0].status, c.status) << c.size;
    // The query arrives in the failing rows too, which places the failure in the answer and not in
    // the request.
    EXPECT_EQ(server.Queries(), std::vector<std::string>{"abc"}) << c.size;
    if (c.status == kServiceOk) {
      // The full length rules out an answer that was cut short but still parses.
      EXPECT_EQ(answers[0].payload.size(), c.size);
      CrashResponse r;
      ASSERT_TRUE(r.ParseFromString(answers[0].payload));
      EXPECT_EQ(r.result(), 1u);
    } else {
      EXPECT_TRUE(answers[0].payload.empty()) << c.size;
    }
  }
}

// The report prints the signature in upper case, the wire carries it in
// lower case: the server's list matches either.
TEST(CrashServerTest, WantedSignaturesMatchWithoutRegardToCase) {
  // The list mixes an upper-case and a lower-case entry, so the rows test both directions: a
  // lower-case query against the first and an upper-case one against the second. The last row
  // differs from the first entry only in its final digit and must not match.
  qvtest::CrashServerProcess server({"--want", "00112233445566778899AABBCCDDEEFF,ffee"});
  ASSERT_TRUE(server.running());
  const struct {
    const char* signature;
    uint32_t result;
  } cases[] = {
      {"00112233445566778899aabbccddeeff", 1},
      {"00112233445566778899AABBCCDDEEFF", 1},
      {"FFEE", 1},
      {"00112233445566778899aabbccddeef0", 0},
  };
  for (const auto& c : cases) {
    const auto answers = SendOne(server.base_url(), QueryBytes(c.signature), 5000);
    ASSERT_EQ(answers.size(), 1u) << c.signature;
    // A signature that is not wanted is still a successful answer; only the result field tells the
    // two apart.
    ASSERT_EQ(answers[0].status, kServiceOk) << c.signature;
    CrashResponse r;
    ASSERT_TRUE(r.ParseFromString(answers[0].payload)) << c.signature;
    EXPECT_EQ(r.result(), c.result) << c.signature;
  }
}

}  // namespace
