#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/setting_value.h"

namespace {

using settings::SettingType;
using settings::SettingValue;

TEST(SettingValueTest, EqualOnlyWithSameTypeAndPayload) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    SettingValue a, b;
    bool equal;
  } cases[] = {
      {SettingValue::Int32(1), SettingValue::Int32(1), true},
      {SettingValue::Int32(1), SettingValue::Int32(2), false},
      // Same number, different type.
      {SettingValue::Int32(1), SettingValue::UInt32(1), false},
      {SettingValue::Int32(1), SettingValue::Int64(1), false},
      {SettingValue::Bool(true), SettingValue::Int32(1), false},
      {SettingValue::String(u"ab"), SettingValue::String(u"ab"), true},
      {SettingValue::String(u"ab"), SettingValue::String(u"aB"), false},
      {SettingValue::String(u""), SettingValue(), false},
      // Texts compare code unit by code unit, with embedded NULs.
      {SettingValue::String(std::u16string(u"a\0b", 3)), SettingValue::String(u"a"), false},
      // Doubles compare as their bits: a value held is never "changed" by
      // itself, and a sign change is a change.
      {SettingValue::Double(nan), SettingValue::Double(nan), true},
      {SettingValue::Double(0.0), SettingValue::Double(-0.0), false},
      {SettingValue::Double(1.5), SettingValue::Double(1.5), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << static_cast<int>(c.a.type()) << " vs " << static_cast<int>(c.b.type());
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

}  // namespace
