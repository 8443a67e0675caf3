/*
 * Turns a map of setting values into the bytes of a settings file and back. Encoding fills one
 * protobuf element per value, serialises the message and puts the MD5 digest of those bytes in
 * front. Decoding compares the digest before it parses, and touches the caller's map only once the
 * whole message has been accepted. FillElement and ElementValue are the two halves of the type
 * mapping, so a new value type needs a case in both.
 */
#include "settings/setting_file.h"

#include <cstring>
#include <limits>
#include <optional>

#include "base/md5.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings.pb.h"

namespace settings {
namespace {

constexpr size_t kDigestSize = 16;

using Proto = settings::Value;

// The type code is cast straight into the protobuf enum, so the numbers of both enums must agree.
// As<T>() gives null when T is not the held type; each case must therefore ask for exactly the
// type of its code.
void FillElement(const std::u16string& key, const SettingValue& value, Proto& element) {
  element.set_key(text::ToUtf16LeBytes(key));
  element.set_type(static_cast<Proto::SettingType>(value.type()));
  switch (value.type()) {
    case SettingType::kBool: element.set_bool_value(*value.As<bool>()); break;
    case SettingType::kString: element.set_string_value(text::ToUtf16LeBytes(*value.As<std::u16string>())); break;
    case SettingType::kDouble: element.set_double_value(*value.As<double>()); break;
    case SettingType::kInt32: element.set_int32_value(*value.As<int32_t>()); break;
    case SettingType::kUInt32: element.set_uint32_value(*value.As<uint32_t>()); break;
    case SettingType::kInt64: element.set_int64_value(*value.As<int64_t>()); break;
    case SettingType::kUInt64: element.set_uint64_value(*value.As<uint64_t>()); break;
    case SettingType::kNone: break;
  }
}

// Picks the value field by the type code alone; a value field that is absent reads as its protobuf
// default, not as an error. TYPE_NONE ends in nullopt, and the caller then skips the element.
std::optional<SettingValue> ElementValue(const Proto& element) {
  switch (element.type()) {
    case Proto::TYPE_BOOL: return SettingValue::Bool(element.bool_value());
    case Proto::TYPE_STRING: return SettingValue::String(text::FromUtf16LeBytes(element.string_value()));
    case Proto::TYPE_DOUBLE: return SettingValue::Double(element.double_value());
    case Proto::TYPE_INT32: return SettingValue::Int32(element.int32_value());
    case Proto::TYPE_UINT32: return SettingValue::UInt32(element.uint32_value());
    case Proto::TYPE_INT64: return SettingValue::Int64(element.int64_value());
    case Proto::TYPE_UINT64: return SettingValue::UInt64(element.uint64_value());
    case Proto::TYPE_NONE: break;
  }
  return std::nullopt;
}

}  // namespace

std::string EncodeSettingFile(const ValueMap& values) {
  SettingProtobuf message;
  for (const auto& [key, value] : values) {
    if (value.type() == SettingType::kNone) continue;
    FillElement(key, value, *message.add_values());
  }
  std::string payload;
  message.SerializeToString(&payload);
  const base::Md5::Digest digest = base::Md5::Of(payload);
  std::string file(reinterpret_cast<const char*>(digest.data()), digest.size());
  file += payload;
  return file;
}

bool DecodeSettingFile(std::string_view bytes, ValueMap& values) {
  // A map with nothing to write encodes to the bare 16 digest bytes; reading those back gives
  // false and an empty map.
  if (bytes.size() <= kDigestSize) return false;
  const std::string_view payload = bytes.substr(kDigestSize);
  const base::Md5::Digest digest = base::Md5::Of(payload);
  if (std::memcmp(digest.data(), bytes.data(), kDigestSize) != 0) return false;
  // The parser takes its length as an int, so a larger size must be turned away before the cast
  // below.
  if (payload.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;

  // An unknown type code is kept apart as an unknown field, so its element
  // lacks the required `type`. (The partial parse plus the check of required
  // fields does what ParseFromArray does, without its log line.)
  SettingProtobuf message;
  if (!message.ParsePartialFromArray(payload.data(), static_cast<int>(payload.size())) ||
      !message.IsInitialized()) {
    return false;
  }
  for (const Proto& element : message.values()) {
    if (std::optional<SettingValue> value = ElementValue(element)) {
      values.insert_or_assign(text::FromUtf16LeBytes(element.key()), std::move(*value));
    }
  }
  return true;
}

bool LoadStore(const std::u16string& path, ValueMap& values) {
  if (!platform::FileExists(path)) return false;
  const std::optional<std::string> bytes = platform::ReadWholeFile(path);
  return bytes && DecodeSettingFile(*bytes, values);
}

}  // namespace settings
