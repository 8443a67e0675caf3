#include "converter/converters/flat_json.h"

namespace {

template <typename Char>
void ForEachObject(std::basic_string_view<Char> text,
                   const std::function<void(std::basic_string_view<Char>)>& object) {
  constexpr size_t kNone = std::basic_string_view<Char>::npos;
  size_t open = kNone;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == Char('\\')) escaped = true;
      else if (c == Char('"')) in_string = false;
      continue;
    }
    if (c == Char('"')) {
      // Only a quote inside an object opens a string: stray quotes between
      // objects must not swallow the objects after them.
      in_string = open != kNone;
    } else if (c == Char('{')) {
      open = i;
    } else if (c == Char('}')) {
      if (open != kNone) object(text.substr(open, i + 1 - open));
      open = kNone;
    }
  }
}

}  // namespace

void ForEachFlatJsonObject(std::u16string_view text, const std::function<void(std::u16string_view)>& object) {
  ForEachObject(text, object);
}

void ForEachFlatJsonObject(std::string_view text, const std::function<void(std::string_view)>& object) {
  ForEachObject(text, object);
}

std::vector<std::u16string> SplitFlatJsonObjects(std::u16string_view text) {
  std::vector<std::u16string> objects;
  ForEachFlatJsonObject(text, [&](std::u16string_view piece) { objects.emplace_back(piece); });
  return objects;
}
