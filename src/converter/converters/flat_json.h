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
// alone. A quote that cannot end a string (what follows it is no ":", ",",
// "}" or "]") shows a broken object: that object is split by its braces
// alone, without regard to quotes, and the string state starts afresh after
// it, so one damaged object never hides the ones after it. The pieces are
// views into `text`; nothing is copied.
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
    // Owns the text read again when a broken object began in an earlier part.
    std::basic_string<Char> again;
    // Where the open object starts in `part`; kNone while it began in an
    // earlier part (it is then in pending_) or while none is open.
    size_t start = kNone;
    // The open object's offset of part[i]: its text is pending_, then part.
    const auto offset = [&](size_t i) { return start != kNone ? i - start : pending_.size() + i; };
    for (size_t i = 0; i < part.size(); ++i) {
      const Char c = part[i];
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == Char('\\')) {
          escaped_ = true;
        } else if (c == Char('"')) {
          in_string_ = false;
          after_string_ = true;
        } else if (c == Char('}') && first_close_ == kNone) {
          first_close_ = offset(i);
        }
        continue;
      }
      if (after_string_ && !IsBlank(c)) {
        after_string_ = false;
        if (c != Char(':') && c != Char(',') && c != Char('}') && c != Char(']')) {
          if (first_close_ == kNone) {
            // Split by braces from here on, until this object's "}".
            by_braces_ = true;
          } else {
            // The object ended at the first "}" of what was taken for a
            // string: pass that piece on and read on after it afresh.
            const size_t close = first_close_;
            if (start != kNone) {
              EmitFromLastOpen(part.substr(start, close + 1));
              i = start + close;
            } else if (close < pending_.size()) {
              EmitFromLastOpen(View(pending_).substr(0, close + 1));
              std::basic_string<Char> rest = pending_.substr(close + 1);
              rest.append(part);
              again = std::move(rest);
              part = View(again);
              i = kNone;  // wraps to 0 as the loop goes on
            } else {
              const size_t at = close - pending_.size();  // the "}" lies in this part
              pending_.append(part.substr(0, at + 1));
              EmitFromLastOpen(View(pending_));
              i = at;
            }
            ResetObject();
            pending_.clear();
            start = kNone;
            continue;
          }
        }
      }
      if (c == Char('"')) {
        // Only a quote inside an object opens a string: stray quotes between
        // objects must not swallow the objects after them.
        in_string_ = open_ && !by_braces_;
      } else if (c == Char('{')) {
        ResetObject();
        open_ = true;
        start = i;
        pending_.clear();
      } else if (c == Char('}')) {
        if (open_) {
          // A broken object is split as braces alone split it: from its
          // last "{", also one that was taken for text before.
          const auto emit = [&](View text) { by_braces_ ? EmitFromLastOpen(text) : object_(text); };
          if (start != kNone) {
            emit(part.substr(start, i + 1 - start));
          } else {
            pending_.append(part.substr(0, i + 1));
            emit(View(pending_));
            pending_.clear();
          }
        }
        ResetObject();
        start = kNone;
      }
    }
    if (open_ && !last) pending_.append(start != kNone ? part.substr(start) : part);
  }

 private:
  static constexpr size_t kNone = View::npos;

  static bool IsBlank(Char c) { return c == Char(' ') || c == Char('\t') || c == Char('\r') || c == Char('\n'); }

  // Passes on the end of `text` from its last "{" on (`text` ends in "}").
  void EmitFromLastOpen(View text) {
    const size_t open = text.rfind(Char('{'));
    if (open != kNone) object_(text.substr(open));
  }

  void ResetObject() {
    open_ = false;
    in_string_ = false;
    escaped_ = false;
    after_string_ = false;
    by_braces_ = false;
    first_close_ = kNone;
  }

  std::function<void(View)> object_;
  std::basic_string<Char> pending_;  // the open object's text from earlier parts
  bool open_ = false;
  bool in_string_ = false;
  bool escaped_ = false;
  bool after_string_ = false;  // a string just ended; what follows tells whether it really did
  bool by_braces_ = false;     // the open object is broken: quotes no longer count
  size_t first_close_ = kNone;  // offset in the open object of the first "}" taken for text
};
