/*
 * Expands printf-style formats over arguments that carry their own types. FormatArgs scans the
 * format once, copies plain text, and reads each conversion into a Spec before taking the next
 * argument. The conversion letter selects how the argument is rendered, through the as_ methods
 * and Digits, and Pad then applies the width. For example, "%05d|%s" with -42 and "ab" gives
 * "-0042|ab".
 */
#include "base/format.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace text {

// Converts whatever kind is held, so a mismatched conversion never reads an unset member. A double
// loses its fraction (2.9 gives 2) and text gives 0.
int64_t FormatArg::as_signed() const {
  switch (kind_) {
    case Kind::kSigned: return i_;
    case Kind::kUnsigned:
    case Kind::kChar: return static_cast<int64_t>(u_);
    case Kind::kDouble: return static_cast<int64_t>(d_);
    default: return 0;
  }
}

uint64_t FormatArg::as_unsigned() const {
  switch (kind_) {
    case Kind::kSigned: return static_cast<uint64_t>(i_);
    case Kind::kUnsigned:
    case Kind::kChar: return u_;
    case Kind::kDouble: return static_cast<uint64_t>(d_);
    default: return 0;
  }
}

double FormatArg::as_double() const {
  switch (kind_) {
    case Kind::kSigned: return static_cast<double>(i_);
    case Kind::kUnsigned:
    case Kind::kChar: return static_cast<double>(u_);
    case Kind::kDouble: return d_;
    default: return 0;
  }
}

// The natural form of each kind, used by %s and when %d, %u or %x meets text. A double comes out
// with six decimals, so 1.5 gives "1.500000".
std::u16string FormatArg::as_text() const {
  switch (kind_) {
    case Kind::kText16: return std::u16string(s16_);
    case Kind::kText8: return FromUtf8(s8_);
    case Kind::kChar: return std::u16string(1, static_cast<char16_t>(u_));
    case Kind::kSigned: return FromAscii(std::to_string(i_));
    case Kind::kUnsigned: return FromAscii(std::to_string(u_));
    case Kind::kDouble: return FromAscii(std::to_string(d_));
  }
  return {};
}

namespace {

struct Spec {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  int width = 0;
  // -1 means that no precision was given, which differs from an explicit 0: "%.0s" prints nothing,
  // "%s" the whole text.
  int precision = -1;
};

// Width is a minimum, so a longer body is never cut. Left alignment wins over zero filling, and
// zeros are used only for numbers without a precision.
void Pad(std::u16string& out, std::u16string body, const Spec& spec, bool numeric) {
  const int len = static_cast<int>(body.size());
  if (spec.width <= len) {
    out += body;
    return;
  }
  const size_t fill = static_cast<size_t>(spec.width - len);
  if (spec.left) {
    out += body;
    out.append(fill, u' ');
  } else if (spec.zero && numeric && spec.precision < 0) {
    // Zeros go between the sign and the digits: "-42" at width 6 becomes "-00042", not "000-42".
    size_t sign = (!body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, u'0');
    out += body.substr(sign);
  } else {
    out.append(fill, u' ');
    out += body;
  }
}

// Precision is the minimum number of digits here: 7 with precision 3 gives "007". The caller adds
// any sign, as v is a magnitude.
std::u16string Digits(uint64_t v, int base, bool upper, int precision) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Built backwards, then turned round.
  std::u16string s;
  // The test comes last so that zero still yields one digit.
  do {
    s.push_back(static_cast<char16_t>(d[v % base]));
    v /= base;
  } while (v != 0);
  if (precision >= 0 && static_cast<int>(s.size()) < precision) {
    s.append(static_cast<size_t>(precision) - s.size(), u'0');
  }
  // As in printf, zero with an explicit precision of 0 prints no digits.
  if (precision == 0 && s == u"0") s.clear();
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace

std::u16string FormatArgs(std::u16string_view f, std::initializer_list<FormatArg> args) {
  std::u16string out;
  out.reserve(f.size() + 16 * args.size());
  auto next = args.begin();
  size_t i = 0;
  while (i < f.size()) {
    const char16_t c = f[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < f.size() && f[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    Spec spec;
    // Flags are read before the width, so in "%08d" the first 0 is a flag and 8 the width. The #
    // flag is accepted without effect.
    for (; i < f.size(); ++i) {
      if (f[i] == u'-') spec.left = true;
      else if (f[i] == u'0') spec.zero = true;
      else if (f[i] == u'+') spec.plus = true;
      else if (f[i] == u' ') spec.space = true;
      else if (f[i] == u'#') continue;
      else break;
    }
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') spec.width = spec.width * 10 + (f[i++] - u'0');
    if (i < f.size() && f[i] == u'.') {
      ++i;
      spec.precision = 0;
      while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        spec.precision = spec.precision * 10 + (f[i++] - u'0');
      }
    }
    // Length modifiers carry no meaning here: arguments know their type.
    while (i < f.size()) {
      if (f[i] == u'h' || f[i] == u'l' || f[i] == u'L' || f[i] == u'z' || f[i] == u'j' ||
          f[i] == u't' || f[i] == u'w') {
        ++i;
      } else if (f.substr(i, 3) == u"I64" || f.substr(i, 3) == u"I32") {
        i += 3;
      } else {
        break;
      }
    }
    // The format ended inside a conversion: its text is copied unchanged, from the percent sign
    // on, and no argument is used.
    if (i >= f.size()) {
      out.append(f.substr(start));
      break;
    }
    const char16_t conv = f[i++];
    if (next == args.end()) {
      // More conversions than arguments: keep the text as it stands.
      out.append(f.substr(start, i - start));
      continue;
    }
    // The argument is used up even if the letter turns out to be unknown, in which case the
    // conversion is copied as text and the following one gets the next argument.
    const FormatArg& a = *next++;
    switch (conv) {
      case u'd':
      case u'i': {
        const bool is_text = a.kind() == FormatArg::Kind::kText16 || a.kind() == FormatArg::Kind::kText8;
        if (is_text) {
          Pad(out, a.as_text(), spec, false);
          break;
        }
        const int64_t v = a.kind() == FormatArg::Kind::kUnsigned ? static_cast<int64_t>(a.as_unsigned())
                                                                  : a.as_signed();
        // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude
        // 9223372036854775808 has no signed counterpart.
        const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        std::u16string body;
        if (v < 0) body.push_back(u'-');
        else if (spec.plus) body.push_back(u'+');
        else if (spec.space) body.push_back(u' ');
        body += Digits(mag, 10, false, spec.precision);
        Pad(out, body, spec, true);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        const bool is_text = a.kind() == FormatArg::Kind::kText16 || a.kind() == FormatArg::Kind::kText8;
        if (is_text) {
          Pad(out, a.as_text(), spec, false);
          break;
        }
        const int base = conv == u'u' ? 10 : 16;
        Pad(out, Digits(a.as_unsigned(), base, conv == u'X', spec.precision), spec, true);
        break;
      }
      case u'f':
      case u'g':
      case u'e': {
        char buf[512];
        // The cap keeps the longest result within buf: the largest double has 309 digits before
        // the point under %f, so sign, point, 60 decimals and terminator bring it to 372
        // characters.
        const int prec = spec.precision < 0 ? 6 : std::min(spec.precision, 60);
        if (conv == u'f') std::snprintf(buf, sizeof buf, "%.*f", prec, a.as_double());
        else if (conv == u'g') std::snprintf(buf, sizeof buf, "%.*g", prec, a.as_double());
        else std::snprintf(buf, sizeof buf, "%.*e", prec, a.as_double());
        Pad(out, FromAscii(buf), spec, true);
        break;
      }
      case u'c':
        Pad(out, std::u16string(1, static_cast<char16_t>(a.as_unsigned())), spec, false);
        break;
      case u's':
      case u'S': {
        std::u16string body = a.as_text();
        // For text, precision is a maximum length in UTF-16 units: "%.2s" with "abc" gives "ab".
        // The cut comes before padding, so width applies to the shortened text.
        if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision)) {
          body.resize(static_cast<size_t>(spec.precision));
        }
        Pad(out, body, spec, false);
        break;
      }
      default:
        out.append(f.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace text
