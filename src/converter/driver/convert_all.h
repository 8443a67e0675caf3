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

// Starts the profile copy and every machine-wide and per-user conversion on
// worker threads and returns 1 without waiting for them. Starts nothing when
// the roaming application-data folder is unknown.
int ConvertAll();

// Appends one path per direct subfolder of `folder` (hidden ones count,
// system ones and plain files do not), in the order the file system gives
// them. A folder that cannot be read adds nothing.
void EnumerateUserFolders(const std::u16string& folder, std::vector<std::u16string>& list);

}  // namespace driver
