// Legacy JSON files that the converters read piece by piece: a sequence of
// flat objects, each taken from a "{" to the next "}".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Calls `object` with each object of `text` in order: repeatedly the piece up
// to and including the first "}", from the last "{" before it on. Braces
// inside string literals are text, not structure. A "}" with no "{" before
// it (since the previous piece) yields nothing; text after the last "}" is
// ignored. An object nested in another therefore comes out as the inner one
// alone. The pieces are views into `text`; nothing is copied.
void ForEachFlatJsonObject(std::u16string_view text, const std::function<void(std::u16string_view)>& object);
void ForEachFlatJsonObject(std::string_view text, const std::function<void(std::string_view)>& object);

// The same pieces, copied into a list.
std::vector<std::u16string> SplitFlatJsonObjects(std::u16string_view text);
