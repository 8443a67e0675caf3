// The convertall action.
#pragma once

#include <string>
#include <vector>

namespace driver {

// One conversion that convertall starts (action "convert", empty user).
struct ConversionStart {
  std::u16string type;
  std::u16string source;

  bool operator==(const ConversionStart&) const = default;
};

// Everything convertall starts, in the order it starts it: first the profile
// copy, then the conversions.
struct ConvertAllPlan {
  std::u16string profile_source;  // the legacy Chromium profile
  std::u16string profile_target;  // the new browser's Chromium profile
  std::vector<ConversionStart> conversions;
};

// The plan for the roaming application-data folder `appdata`: five
// machine-wide conversions, then six per user folder (the user-data folder
// itself first, then each folder below it).
ConvertAllPlan PlanConvertAll(const std::u16string& appdata);

// The conversions of `plan` grouped into the workers that run them: one
// conversion each, except that the conversions of one type for folders
// that resolve to the same user (an account renamed leaves two default-user
// folders) run one after the other in one worker, so each store is written
// by one of them at a time. In such a group the folder of `account` (the
// current account name) comes last, so that it wins where a store keeps one
// value; the others go in the order of their names. History conversions are
// never grouped: the history store takes them all together.
std::vector<std::vector<ConversionStart>> GroupConversions(const ConvertAllPlan& plan, const std::u16string& account);

// Starts the profile copy and every machine-wide and per-user conversion on
// worker threads and returns 1 without waiting for them. Starts nothing when
// the roaming application-data folder is unknown.
int ConvertAll();

// Appends one path per direct subfolder of `folder` (hidden ones count,
// system ones and plain files do not), in the order the file system gives
// them. A folder that cannot be read adds nothing.
void EnumerateUserFolders(const std::u16string& folder, std::vector<std::u16string>& list);

}  // namespace driver
