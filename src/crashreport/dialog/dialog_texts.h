// The crash dialog's texts: keys map to numbers of the program's string
// table; the texts themselves live in the string resources (Windows) and, for
// checks and for builds without resources, in kDialogStrings.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

struct DialogTextEntry {
  const char* key;
  int number;
};

// Key -> string-resource number.
extern const DialogTextEntry DialogTextTable[12];

// Number -> text of the string table as the resources hold it.
struct DialogString {
  int number;
  const char16_t* text;
};
extern const DialogString kDialogStrings[12];
// The text of a number in kDialogStrings; empty when it has none.
std::u16string DefaultDialogString(int number);

// The map from key to text, built on the first lookup with `load` (a string
// resource by number; empty when missing). Thread-safe.
class DialogTexts {
 public:
  explicit DialogTexts(std::function<std::u16string(int)> load) : load_(std::move(load)) {}
  // Empty for a key that is not in the table.
  std::u16string Get(std::string_view key);

 private:
  std::function<std::u16string(int)> load_;
  std::once_flag once_;
  std::map<std::string, std::u16string, std::less<>> texts_;
};
