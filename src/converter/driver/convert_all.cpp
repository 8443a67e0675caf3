#include "converter/driver/convert_all.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/format.h"
#include "converter/converters/conversion_run.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/profile_copy.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace driver {
namespace {

// Machine-wide conversions: type and whether it reads the extension-data
// folder (else the system folder).
struct SystemConversion {
  const char16_t* type;
  bool extension_data;
};
constexpr SystemConversion kSystemConversions[] = {
    {u"download", false}, {u"currenttab", false}, {u"logininfo", false}, {u"userpref", false}, {u"esq", true},
};

constexpr char16_t kHistoryType[] = u"history";
// A default-user folder's name: a fixed 32-character prefix, then the
// account name as the hexadecimal form of its UTF-16LE bytes.
constexpr size_t kDefaultUserPrefixLength = 32;
constexpr const char16_t* kUserConversions[] = {kHistoryType, u"bookmark", u"autofill",
                                                u"autologin", u"adblock",  u"topsites"};

}  // namespace

ConvertAllPlan PlanConvertAll(const std::u16string& appdata) {
  const std::u16string system_folder = appdata + u"\\qovaro\\browser\\SysData";
  const std::u16string user_data_folder = appdata + u"\\qovaro\\browser\\UserData";
  const std::u16string extension_data_folder = system_folder + u"\\ExtApp";

  ConvertAllPlan plan;
  plan.profile_source = appdata + u"\\qovaro\\browser\\profile";
  plan.profile_target = appdata + u"\\qovaro\\qovarobrowser\\user_data\\default\\chrome_profile";

  std::vector<std::u16string> user_folders{user_data_folder};
  EnumerateUserFolders(user_data_folder, user_folders);

  for (const auto& c : kSystemConversions) {
    plan.conversions.push_back({c.type, c.extension_data ? extension_data_folder : system_folder});
  }
  for (const auto& folder : user_folders) {
    for (const char16_t* type : kUserConversions) plan.conversions.push_back({type, folder});
  }
  return plan;
}

std::vector<std::vector<ConversionStart>> GroupConversions(const ConvertAllPlan& plan, const std::u16string& account) {
  std::vector<std::vector<ConversionStart>> workers;
  // (type, user) -> index into workers
  std::map<std::pair<std::u16string, std::u16string>, size_t> groups;
  for (const auto& c : plan.conversions) {
    const std::optional<std::u16string> user = c.type == kHistoryType ? std::nullopt : ResolveUser(c.source, u"");
    if (user) {
      const auto key = std::make_pair(text::ToLower(c.type), text::ToLower(*user));
      if (const auto it = groups.find(key); it != groups.end()) {
        workers[it->second].push_back(c);
        continue;
      }
      groups.emplace(key, workers.size());
    }
    workers.push_back({c});
  }
  // The current account's folder last, the others by name.
  const auto rank = [&account](const ConversionStart& c) {
    const std::u16string last = LastPathComponent(c.source);
    const bool current = last.size() > kDefaultUserPrefixLength &&
                         DecodeUserFolderName(last.substr(kDefaultUserPrefixLength)) == account;
    return std::make_pair(current, text::ToLower(last));
  };
  for (auto& worker : workers) {
    if (worker.size() < 2) continue;
    std::stable_sort(worker.begin(), worker.end(),
                     [&rank](const ConversionStart& a, const ConversionStart& b) { return rank(a) < rank(b); });
  }
  return workers;
}

int ConvertAll() {
  std::u16string appdata;
  if (!platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata) || appdata.empty()) {
    LogAs(kLevelFailure, kLogTag, u"ConvertAll: no application data folder\r\n");
    return 1;
  }
  const ConvertAllPlan plan = PlanConvertAll(appdata);
  // Stores that several of these conversions feed are reset once for all.
  BeginConversionRun();
  // Several user folders feed one history store (every user whose name is
  // no number shares the store of id 0): their visits commit together.
  int history_conversions = 0;
  for (const auto& c : plan.conversions) {
    if (c.type == kHistoryType) ++history_conversions;
  }
  ExpectHistoryConversions(history_conversions);
  StartProfileCopyThread(plan.profile_source, plan.profile_target);
  // A conversion whose thread cannot be created is skipped; the others
  // still start.
  for (const auto& worker : GroupConversions(plan, platform::GetCurrentUserName())) {
    if (worker.size() == 1) {
      const ConversionStart& c = worker.front();
      if (!StartConversionThread(u"convert", c.type, c.source, u"") && c.type == kHistoryType) HistoryConversionEnded();
      continue;
    }
    std::vector<std::u16string> sources;
    for (const auto& c : worker) sources.push_back(c.source);
    StartConversionSequenceThread(u"convert", worker.front().type, sources, u"");
  }
  return 1;
}

void EnumerateUserFolders(const std::u16string& folder, std::vector<std::u16string>& list) {
  std::u16string base = folder;
  while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
  for (const auto& entry : platform::ListDirectory(folder)) {
    if (!entry.is_directory || entry.is_system || entry.name == u"." || entry.name == u"..") continue;
    list.push_back(text::Format(u"%s\\%s", base, entry.name));
  }
}

}  // namespace driver
