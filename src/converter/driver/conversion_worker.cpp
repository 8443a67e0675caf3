#include "converter/driver/conversion_worker.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "converter/converters/conversion_run.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/worker_threads.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace driver {
namespace {

constexpr char16_t kDefaultUserPrefix[] = u"0A73B7929C9546628F097CEEACA6E079";

std::mutex g_factory_mutex;
ConverterFactory g_factory;  // guarded by g_factory_mutex

std::unique_ptr<CBrowserDataConverterBase> MakeConverter(const std::u16string& type) {
  ConverterFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factory_mutex);
    factory = g_factory;
  }
  return factory ? factory(type) : CreateConverter(type);
}

bool IsUsableUserName(const std::u16string& name) {
  if (name.empty() || name == u"." || name.find(u"..") != std::u16string::npos) return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  }
  return true;
}

std::u16string Decimal(int64_t n) { return text::FromAscii(std::to_string(n)); }

}  // namespace

std::u16string LastPathComponent(const std::u16string& path) {
  std::u16string p = path;
  for (auto& c : p) {
    if (c == u'/') c = u'\\';
  }
  const size_t slash = p.rfind(u'\\');
  return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

std::optional<std::u16string> DecodeUserFolderName(const std::u16string& name) {
  std::string bytes;
  if (!text::HexToBytes(name, bytes)) return std::nullopt;
  std::u16string decoded = text::FromUtf16LeBytes(bytes);
  if (!IsUsableUserName(decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::u16string> ResolveUser(const std::u16string& source, const std::u16string& given_user) {
  const std::u16string last = LastPathComponent(source);
  // The user given on the command line names a folder below the store just
  // as a decoded folder name does, so it must not leave it either.
  if (last.empty()) {
    if (given_user.empty() || IsUsableUserName(given_user)) return given_user;
    return std::nullopt;
  }
  if (text::StartsWithNoCase(last, kDefaultUserPrefix) || text::EqualsNoCase(last, u"ExtApp")) return u"default";
  if (text::EqualsNoCase(last, u"SysData") || text::EqualsNoCase(last, u"UserData")) return u"";
  return DecodeUserFolderName(last);
}

int ConversionThreadProc(std::unique_ptr<ConversionRequest> request) {
  if (!request) return 1;
  const uint32_t start = platform::TickCountMs();
  int exit_code = 0;
  std::u16string user = request->user;
  std::optional<ConversionCounts> counts;
  // A converter that throws ends its own conversion with failure; the other
  // conversions of the run go on.
  try {
    if (auto converter = MakeConverter(request->type)) {
      if (auto resolved = ResolveUser(request->source, request->user)) {
        user = *resolved;
        if (converter->parse(request->source, user) != 0) exit_code = converter->convert(request->source, user);
        counts = converter->counts();
      } else {
        if (LastPathComponent(request->source).empty()) {
          LogAs(kLevelFailure, kLogTag, u"Skip \"%s\": the user argument \"%s\" is no user name\r\n",
                request->source, request->user);
        } else {
          LogAs(kLevelFailure, kLogTag, u"Skip \"%s\": the folder name is no user name\r\n", request->source);
        }
      }
    }
  } catch (const std::exception& e) {
    exit_code = 0;
    LogAs(kLevelFailure, kLogTag, u"Conversion \"%s\" of %s failed with an exception: %s\r\n", request->type,
          request->source, text::FromUtf8(e.what()));
  } catch (...) {
    exit_code = 0;
    LogAs(kLevelFailure, kLogTag, u"Conversion \"%s\" of %s failed with an exception\r\n", request->type,
          request->source);
  }
  const std::u16string type = request->type;
  request.reset();
  // The converter is gone: whatever it wrote into a history store is now
  // complete, and the last history conversion of a run commits them all.
  if (type == u"history") HistoryConversionEnded();
  // One line per conversion for support: what was read, what reached the
  // store, what the rules left out and what failed.
  if (counts) {
    const bool failed = counts->failed > 0 || (exit_code == 0 && counts->read > 0);
    LogAs(failed ? kLevelFailure : kLevelProgress, kLogTag,
          u"Summary of %s for user \"%s\": read %s, written %s, skipped %s, failed %s\r\n", type, user,
          Decimal(counts->read), Decimal(counts->written), Decimal(counts->skipped), Decimal(counts->failed));
  }
  Log(u"Thread for \"%s\" user %s data takes %d milli seconds to finish its job\r\n", user, type,
      static_cast<int>(platform::TickCountMs() - start));
  return exit_code;
}

bool StartConversionThread(const std::u16string& action, const std::u16string& type, const std::u16string& source,
                           const std::u16string& user) {
  try {
    auto request = std::make_unique<ConversionRequest>(ConversionRequest{action, type, source, user});
    // The thread takes the request over; shared_ptr only carries it into the
    // copyable function.
    auto carried = std::make_shared<std::unique_ptr<ConversionRequest>>(std::move(request));
    return WorkerThreads().Start([carried] { ConversionThreadProc(std::move(*carried)); });
  } catch (...) {
    return false;  // no memory for the request: nothing started
  }
}

bool StartConversionSequenceThread(const std::u16string& action, const std::u16string& type,
                                   const std::vector<std::u16string>& sources, const std::u16string& user) {
  try {
    auto requests = std::make_shared<std::vector<ConversionRequest>>();
    for (const auto& source : sources) requests->push_back(ConversionRequest{action, type, source, user});
    return WorkerThreads().Start([requests] {
      bool first = true;
      for (auto& request : *requests) {
        SetFollowsConversionOfSameStore(!first);
        first = false;
        ConversionThreadProc(std::make_unique<ConversionRequest>(std::move(request)));
      }
      SetFollowsConversionOfSameStore(false);
    });
  } catch (...) {
    return false;
  }
}

void SetConverterFactoryForTesting(ConverterFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  g_factory = std::move(factory);
}

}  // namespace driver
