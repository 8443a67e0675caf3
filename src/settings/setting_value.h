// One typed setting value: a small copyable value type.
//
// Guarantees:
//  - type() is kNone only for a default-constructed value; every factory
//    yields the type it is named after.
//  - Two values are equal when their types are equal and their payloads are
//    equal: texts code unit by code unit, doubles bit for bit (so a NaN equals
//    the same NaN, and -0.0 differs from 0.0).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace settings {

// The type codes as the settings files and ISetting::GetValueType carry them.
enum class SettingType : int {
  kNone = 0,
  kBool = 1,
  kString = 2,
  kDouble = 3,
  kInt32 = 4,
  kUInt32 = 5,
  kInt64 = 6,
  kUInt64 = 7,
};

class SettingValue {
 public:
  SettingValue() = default;

  static SettingValue Bool(bool v) { return SettingValue(Payload(std::in_place_type<bool>, v)); }
  static SettingValue String(std::u16string v) {
    return SettingValue(Payload(std::in_place_type<std::u16string>, std::move(v)));
  }
  static SettingValue Double(double v) { return SettingValue(Payload(std::in_place_type<double>, v)); }
  static SettingValue Int32(int32_t v) { return SettingValue(Payload(std::in_place_type<int32_t>, v)); }
  static SettingValue UInt32(uint32_t v) { return SettingValue(Payload(std::in_place_type<uint32_t>, v)); }
  static SettingValue Int64(int64_t v) { return SettingValue(Payload(std::in_place_type<int64_t>, v)); }
  static SettingValue UInt64(uint64_t v) { return SettingValue(Payload(std::in_place_type<uint64_t>, v)); }

  SettingType type() const { return static_cast<SettingType>(payload_.index()); }

  // The payload when the value holds a T (bool, std::u16string, double,
  // int32_t, uint32_t, int64_t or uint64_t), else null.
  template <typename T>
  const T* As() const {
    return std::get_if<T>(&payload_);
  }

  friend bool operator==(const SettingValue& a, const SettingValue& b);

 private:
  // The alternatives' indexes are the SettingType codes.
  using Payload =
      std::variant<std::monostate, bool, std::u16string, double, int32_t, uint32_t, int64_t, uint64_t>;
  template <SettingType code>
  using Alternative = std::variant_alternative_t<static_cast<size_t>(code), Payload>;
  static_assert(std::is_same_v<Alternative<SettingType::kBool>, bool> &&
                std::is_same_v<Alternative<SettingType::kString>, std::u16string> &&
                std::is_same_v<Alternative<SettingType::kDouble>, double> &&
                std::is_same_v<Alternative<SettingType::kInt32>, int32_t> &&
                std::is_same_v<Alternative<SettingType::kUInt32>, uint32_t> &&
                std::is_same_v<Alternative<SettingType::kInt64>, int64_t> &&
                std::is_same_v<Alternative<SettingType::kUInt64>, uint64_t>);

  explicit SettingValue(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace settings
