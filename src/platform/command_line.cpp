/*
 * Splits a command line into arguments at unquoted spaces and tabs, resolving quotes and
 * backslashes on the way. An unclosed quote runs to the end of the text.
 */
#include "platform/process.h"

namespace platform {

std::vector<std::u16string> SplitCommandLine(std::u16string_view s) {
  std::vector<std::u16string> args;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n) {
      const char16_t c = s[i];
      if (!quoted && (c == u' ' || c == u'\t')) break;
      // Backslashes are special only before a quote: three and a quote give one backslash and a
      // literal quote.
      if (c == u'\\') {
        size_t backslashes = 0;
        while (i < n && s[i] == u'\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && s[i] == u'"') {
          arg.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            arg.push_back(u'"');
            ++i;
          }
          // An even count leaves the quote to the next round.
        } else {
          arg.append(backslashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < n && s[i + 1] == u'"') {
          arg.push_back(u'"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Pushed even when empty, so a bare pair of quotes yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
