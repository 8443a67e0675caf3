// Legacy JSON files that the converters read piece by piece: a sequence of
// flat objects, each taken from a "{" to the next "}".
#pragma once

#include <string>
#include <vector>

// The objects of `text` in order: repeatedly the piece up to and including the
// first "}", from the last "{" before it on. A "}" with no "{" before it (since
// the previous piece) yields nothing; text after the last "}" is ignored. An
// object nested in another therefore comes out as the inner one alone.
std::vector<std::u16string> SplitFlatJsonObjects(std::u16string_view text);
