#include "converter/driver/entry.h"

#include "converter/converters/conversion_run.h"

#include "base/component.h"
#include "converter/converters/bookmark_sources.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/convert_all.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/worker_threads.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace driver {
namespace {

struct Registration {
  const char16_t* first;
  const char16_t* second;
  const char16_t* name;
};

constexpr char16_t kModule[] = u"qvcommon.dll";

constexpr Registration kObjects[] = {
    {u"{CC04A44F-92FC-4540-A2E0-C656D07F189D}", u"{916BB0E4-8715-41F6-BBDE-49D5E4A89CAA}", u"IQVArray_CQVArray"},
    {u"{44014358-3A9A-4FB2-92C6-B2A4AA26721E}", u"{E4689A82-711E-4DF7-8B16-39F0B94B4A77}", u"IQVStrMap_CQVStrMap"},
};

constexpr Registration kServices[] = {
    {u"{C59AFC5A-2CB7-450E-AB48-A74FC01CEE9E}", u"{B5A9B78F-45CF-4ED8-A197-4DF1A861D4DE}", u"IMessageLoopMgr"},
    {u"{51082BEE-1850-477C-88EA-76168C3B8762}", u"{D0A1B476-45B8-4175-8245-3C1E8C2F50A4}", u"ITimerService"},
    {u"{B196FF64-688C-48FF-AF5B-22C9664A871B}", u"{5AF8B6B7-036A-4DEA-B715-A1D33E901AB7}", u"IStringHelper"},
    {u"{860967E8-374B-463A-BAAC-6223C35E8837}", u"{17F73847-B940-41B7-BE0F-03C90E648367}", u"ICommandLine"},
};

// How long a conversion still building a store may take, once time ran out,
// to give it up and remove it itself.
constexpr std::chrono::milliseconds kStagingGrace{3000};

void WaitForWorkerThreads(std::chrono::milliseconds bound) {
  if (WorkerThreads().size() == 0) return;
  Log(u"waiting worker thread to finish data migration\r\n");
  // Conversions still writing end with the process: their stores keep what
  // they held before (each write is one transaction), which is a failure.
  if (!WorkerThreads().WaitAll(bound)) {
    LogAs(kLevelFailure, kLogTag, u"Data Migration timeout before complete the task\r\n");
    // A store being built when time ran out never replaces its old one:
    // what was built of it goes now rather than at the next run.
    RemoveStagingFiles(kStagingGrace);
  }
}

}  // namespace

std::u16string ParseActionArgument(const std::u16string& argument, bool keep_case) {
  const size_t eq = argument.find(u'=');
  if (eq == std::u16string::npos || eq == 0) return {};
  const std::u16string_view value = std::u16string_view(argument).substr(eq + 1);
  return text::Trim(keep_case ? std::u16string(value) : text::ToLower(value));
}

void RegisterComponents() {
  using base::Guid;
  for (const auto& r : kObjects) {
    base::Com::RegObject(*Guid::Parse(r.first), *Guid::Parse(r.second), kModule, r.name);
  }
  for (const auto& r : kServices) {
    base::Com::RegService(*Guid::Parse(r.first), *Guid::Parse(r.second), kModule, r.name);
  }
}

int RunDataConverter(const std::vector<std::u16string>& args, const RunOptions& options) {
  const uint32_t start = platform::TickCountMs();
  RegisterComponents();
  ReadDebugLogSwitch();
  ReopenStagingList();

  int exit_code = 0;
  const size_t argc = args.size();
  if (argc > 1) {
    const std::u16string action = ParseActionArgument(args[1]);
    auto arg = [&](size_t i, bool keep_case = false) {
      return i < argc ? ParseActionArgument(args[i], keep_case) : std::u16string();
    };
    if (text::EqualsNoCase(action, u"convert")) {
      if (argc >= 4) {
        const std::u16string type = arg(2);
        // The source path keeps its case: Windows ignores it, but on a file
        // system that does not, a lower-cased path could name a sibling.
        const std::u16string source = arg(3, /*keep_case=*/true);
        const std::u16string user = arg(4);
        Log(u"_tmain --action=conver %s, %s, %s\r\n", type, source, user);
        exit_code = StartConversionThread(u"convert", type, source, user) ? 1 : 0;
      }
    } else if (text::EqualsNoCase(action, u"convertall")) {
      Log(u"_tmain --action=convertall %s\r\n", arg(2));
      ConvertAll();
      exit_code = 1;
    } else if (text::EqualsNoCase(action, u"auto_import_bookmark")) {
      if (options.auto_import) {
        options.auto_import();
      } else {
        AutoImportBookmarks();
      }
      Log(u"_tmain --action=auto_import_bookmark");
      exit_code = 1;
    } else {
      Log(u"_tmain do nothing %s\r\n", action);
    }
  }

  WaitForWorkerThreads(options.wait_bound);
  base::Com::ClearService();
  Log(u"Time cost in total:%d\r\n", static_cast<int>(platform::TickCountMs() - start));
  return exit_code;
}

}  // namespace driver
