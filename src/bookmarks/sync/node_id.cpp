#include "bookmarks/sync/node_id.h"

#include <initializer_list>

#include "base/md5.h"
#include "platform/clock.h"

namespace Sync {
namespace {

// The decimal digits of `value`, written at the end of `buffer`.
std::u16string_view Decimal(uint64_t value, char16_t (&buffer)[24]) {
  size_t at = sizeof(buffer) / sizeof(buffer[0]);
  do {
    buffer[--at] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::u16string_view(buffer + at, sizeof(buffer) / sizeof(buffer[0]) - at);
}

}  // namespace

std::u16string GenerateNodeId(std::u16string_view guid, uint64_t user_id, bool is_folder, std::u16string_view title,
                              std::u16string_view url, uint32_t random) {
  // The digest of "GUID_USER_bookmarks_KIND_TEXT_SECONDS_RANDOM" in UTF-16LE,
  // over the whole text however long the title or URL: a cut text would lose
  // the time and random parts that keep ids apart.
  char16_t user_digits[24], now_digits[24], draw_digits[24];
  const std::u16string_view user = Decimal(user_id, user_digits);
  const std::u16string_view now = Decimal(static_cast<uint64_t>(platform::NowUnixSeconds()), now_digits);
  const std::u16string_view draw = Decimal(random & 0x7FFFFFFF, draw_digits);
  base::Md5 md5;
  for (std::u16string_view part : {guid, user, std::u16string_view(u"bookmarks"),
                                   std::u16string_view(is_folder ? u"folder" : u"url"), is_folder ? title : url, now}) {
    md5.UpdateUtf16Le(part);
    md5.UpdateUtf16Le(u"_");
  }
  md5.UpdateUtf16Le(draw);
  return md5.FinalHex16();
}

}  // namespace Sync
