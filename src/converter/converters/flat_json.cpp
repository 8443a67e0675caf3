#include "converter/converters/flat_json.h"

std::vector<std::u16string> SplitFlatJsonObjects(std::u16string_view text) {
  std::vector<std::u16string> objects;
  while (text.find(u'{') != std::u16string_view::npos) {
    const size_t close = text.find(u'}');
    if (close == std::u16string_view::npos) break;
    const std::u16string_view piece = text.substr(0, close + 1);
    const size_t open = piece.rfind(u'{');
    if (open != std::u16string_view::npos) objects.emplace_back(piece.substr(open));
    text.remove_prefix(close + 1);
  }
  return objects;
}
