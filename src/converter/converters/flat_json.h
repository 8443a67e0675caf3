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

// The same splitting over a text that arrives in parts (a large file read a
// part at a time): Feed the parts in order and each object is passed on as
// soon as its "}" arrives, exactly as ForEachFlatJsonObject would pass it for
// the whole text. Only an object still open at the end of a part is kept, so
// what is held is bounded by the longest object, not by the text.
template <typename Char>
class FlatJsonSplitter {
 public:
  using View = std::basic_string_view<Char>;
  // `object` is called with views that stay valid only during the call.
  explicit FlatJsonSplitter(std::function<void(View)> object) : object_(std::move(object)) {}

  // `last`: no part follows, so an object still open is dropped unkept.
  void Feed(View part, bool last = false) {
    constexpr size_t kNone = View::npos;
    // Where the open object starts in `part`; kNone while it began in an
    // earlier part (it is then in pending_) or while none is open.
    size_t start = kNone;
    for (size_t i = 0; i < part.size(); ++i) {
      const Char c = part[i];
      if (in_string_) {
        if (escaped_) escaped_ = false;
        else if (c == Char('\\')) escaped_ = true;
        else if (c == Char('"')) in_string_ = false;
        continue;
      }
      if (c == Char('"')) {
        // Only a quote inside an object opens a string: stray quotes between
        // objects must not swallow the objects after them.
        in_string_ = open_;
      } else if (c == Char('{')) {
        open_ = true;
        start = i;
        pending_.clear();
      } else if (c == Char('}')) {
        if (open_) {
          if (start != kNone) {
            object_(part.substr(start, i + 1 - start));
          } else {
            pending_.append(part.substr(0, i + 1));
            object_(View(pending_));
            pending_.clear();
          }
        }
        open_ = false;
        start = kNone;
      }
    }
    if (open_ && !last) pending_.append(start != kNone ? part.substr(start) : part);
  }

 private:
  std::function<void(View)> object_;
  std::basic_string<Char> pending_;  // the open object's text from earlier parts
  bool open_ = false;
  bool in_string_ = false;
  bool escaped_ = false;
};
