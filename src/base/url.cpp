/*
 * Splits an address into scheme and host in one pass of the constructor, where a bad or missing
 * scheme returns early with all fields still at their defaults.
 */
#include "base/url.h"

#include "platform/text.h"

namespace base {

Url::Url(std::u16string_view url) {
  const std::u16string u = text::Trim(url);
  const size_t colon = u.find(u':');
  if (colon == std::u16string::npos || colon == 0) return;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = u[i];
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
    if (!ok) return;
  }
  scheme_ = text::ToLower(std::u16string_view(u).substr(0, colon));
  std::u16string_view rest = std::u16string_view(u).substr(colon + 1);
  if (rest.substr(0, 2) != u"//") {
    valid_ = !rest.empty();
    return;
  }
  rest.remove_prefix(2);
  // A backslash ends the authority too. User information goes before the port is sought: in
  // "u:p@h:80" the first colon would otherwise leave "u".
  std::u16string_view authority = rest.substr(0, rest.find_first_of(u"/?#\\"));
  if (const size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) authority.remove_prefix(at + 1);
  std::u16string_view host = authority;
  if (!host.empty() && host[0] == u'[') {
    const size_t close = host.find(u']');
    // Brackets stay in the host, "[::1]:80" giving "[::1]"; an unclosed one leaves it empty.
    host = close == std::u16string_view::npos ? std::u16string_view() : host.substr(0, close + 1);
  } else if (const size_t port = host.find(u':'); port != std::u16string_view::npos) {
    host = host.substr(0, port);
  }
  host_ = text::ToLower(host);
  valid_ = !host_.empty() || scheme_ == u"file";
}

}  // namespace base
