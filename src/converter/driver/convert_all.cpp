#include "converter/driver/convert_all.h"

#include "converter/converters/conversion_run.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/profile_copy.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/shell_folders.h"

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
  for (const auto& c : plan.conversions) {
    if (!StartConversionThread(u"convert", c.type, c.source, u"") && c.type == kHistoryType) HistoryConversionEnded();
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
