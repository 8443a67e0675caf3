// printf-style formatting of wide texts, type-safe: the arguments are carried
// with their types, so a conversion that does not match its argument prints the
// argument in its natural form instead of reading undefined data. Formats are
// always fixed texts of the program, never built from data.
//
// Conversions: %s %S (text), %d %i %u %x %X %c %f %%, with flags "-0+ ",
// width and precision; the length modifiers h l ll I64 are accepted and ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kDouble, kText16, kText8, kChar };

  template <typename T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char>)
  FormatArg(T v) : kind_(Kind::kSigned), i_(v) {}  // NOLINT(google-explicit-constructor)
  template <typename T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, char16_t>)
  FormatArg(T v) : kind_(Kind::kUnsigned), u_(v) {}  // NOLINT
  FormatArg(bool v) : kind_(Kind::kSigned), i_(v ? 1 : 0) {}  // NOLINT
  FormatArg(char16_t c) : kind_(Kind::kChar), u_(c) {}  // NOLINT
  FormatArg(double v) : kind_(Kind::kDouble), d_(v) {}  // NOLINT
  FormatArg(const std::u16string& s) : kind_(Kind::kText16), s16_(s) {}  // NOLINT
  FormatArg(std::u16string_view s) : kind_(Kind::kText16), s16_(s) {}  // NOLINT
  FormatArg(const char16_t* s) : kind_(Kind::kText16), s16_(s ? s : u"") {}  // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::kText8), s8_(s) {}  // NOLINT
  FormatArg(std::string_view s) : kind_(Kind::kText8), s8_(s) {}  // NOLINT
  FormatArg(const char* s) : kind_(Kind::kText8), s8_(s ? s : "") {}  // NOLINT

  Kind kind() const { return kind_; }
  int64_t as_signed() const;
  uint64_t as_unsigned() const;
  double as_double() const;
  std::u16string as_text() const;

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::u16string_view s16_;
  std::string_view s8_;
};

std::u16string FormatArgs(std::u16string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
  return FormatArgs(format, {FormatArg(args)...});
}

}  // namespace text
