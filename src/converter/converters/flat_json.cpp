/*
 * Wraps FlatJsonSplitter for text held whole: a fresh splitter per call takes it as its single,
 * last part, so no state carries over from one call to the next.
 */
#include "converter/converters/flat_json.h"

void ForEachFlatJsonObject(std::u16string_view text, const std::function<void(std::u16string_view)>& object) {
  FlatJsonSplitter<char16_t>(object).Feed(text, /*last=*/true);
}

void ForEachFlatJsonObject(std::string_view text, const std::function<void(std::string_view)>& object) {
  FlatJsonSplitter<char>(object).Feed(text, /*last=*/true);
}

std::vector<std::u16string> SplitFlatJsonObjects(std::u16string_view text) {
  std::vector<std::u16string> objects;
  ForEachFlatJsonObject(text, [&](std::u16string_view piece) { objects.emplace_back(piece); });
  return objects;
}
