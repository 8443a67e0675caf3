/*
 * Scans JSON text once, counting open brackets and braces outside strings, without checking that
 * the text is valid JSON.
 */
#include "platform/json_limits.h"

namespace platform {
namespace {

template <typename Char>
bool NestingWithin(std::basic_string_view<Char> json, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const Char c : json) {
    if (in_string) {
      // An escaped quote must not end the string, or brackets after it would be counted.
      if (escaped) escaped = false;
      else if (c == Char('\\')) escaped = true;
      else if (c == Char('"')) in_string = false;
      continue;
    }
    if (c == Char('"')) {
      in_string = true;
    } else if (c == Char('[') || c == Char('{')) {
      // With a limit of 1, "[[" fails at the second bracket.
      if (++depth > max_depth) return false;
    } else if ((c == Char(']') || c == Char('}')) && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool JsonNestingWithin(std::string_view json, size_t max_depth) { return NestingWithin(json, max_depth); }
bool JsonNestingWithin(std::u16string_view json, size_t max_depth) { return NestingWithin(json, max_depth); }

}  // namespace platform
