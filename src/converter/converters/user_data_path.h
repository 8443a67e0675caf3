// Where converters put their targets: below the new browser's data folder in
// the current user's roaming application data.
#pragma once

#include <string>

// The roaming application-data folder, "\\", then `path_template` with `user`
// in place of its one "%s". Empty when the application-data folder cannot be
// determined. With the empty user the result holds "\\\\" at the user's place,
// which the file system reads as one separator.
//
// `path_template` is one of the fixed templates below; `user` must be a name
// the driver accepted (never one that leaves the user's folder).
std::u16string BuildUserDataPath(std::u16string_view path_template, const std::u16string& user);

// The folder part of a file path: everything before its last "\\" (or "/");
// empty when there is none.
std::u16string FolderOfPath(const std::u16string& path);

// Target templates of the browsing-data converters.
inline constexpr char16_t kHistoryDbTemplate[] = u"Qovaro\\QovaroBrowser\\user_data\\%s\\histroy\\history.db";
inline constexpr char16_t kAdBlockDbTemplate[] = u"Qovaro\\QovaroBrowser\\user_data\\%s\\ad_block\\ad_block.db";
inline constexpr char16_t kExtensionDbTemplate[] = u"Qovaro\\QovaroBrowser\\user_data\\%s\\extension\\extension.db";
inline constexpr char16_t kNewTabDbTemplate[] = u"Qovaro\\QovaroBrowser\\user_data\\%s\\blank_tab\\new_tab.db";
// Fixed targets without a user.
inline constexpr char16_t kDownloadDbPath[] = u"Qovaro\\QovaroBrowser\\user_data\\default\\download\\download.db";
inline constexpr char16_t kLastTabsDbPath[] = u"Qovaro\\QovaroBrowser\\common\\recent_page\\last_tabs.db";
inline constexpr char16_t kAbnormalTabDbPath[] =
    u"Qovaro\\QovaroBrowser\\user_data\\default\\abnormal_tab\\abnormal_tab.db";
