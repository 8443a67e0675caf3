// The id of a new bookmark sync node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Sync {

// The id of a new node: MD5 (32 lower-case hexadecimal digits) of the UTF-16
// text "<guid>_<user>_bookmarks_<folder|url>_<title or url>_<now>_<random>".
// Two calls within one second differ by their `random` part.
std::u16string GenerateNodeId(std::u16string_view guid, uint64_t user_id, bool is_folder, std::u16string_view title,
                              std::u16string_view url, uint32_t random);

}  // namespace Sync
