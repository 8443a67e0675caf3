// Bounds on JSON that comes from files anyone could have written.
//
// The JSON library builds, prints and compares documents recursively, so a
// document nested deeply enough ends the process with a stack overflow.
// Every reader of outside JSON checks the nesting first.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Deeper than any document this system writes or reads by design.
inline constexpr size_t kMaxJsonDepth = 64;

// True when no "[" or "{" in `json` (outside string literals) opens deeper
// than `max_depth` levels. One pass; works on UTF-8 and, as code units, on
// UTF-16.
bool JsonNestingWithin(std::string_view json, size_t max_depth = kMaxJsonDepth);
bool JsonNestingWithin(std::u16string_view json, size_t max_depth = kMaxJsonDepth);

}  // namespace platform
