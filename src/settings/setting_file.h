// The settings file format: the 16-byte MD5 digest of the payload, then the
// payload, one settings.SettingProtobuf message (see proto/settings.proto).
// Keys and texts are stored as UTF-16LE bytes without a terminator.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "settings/setting_value.h"

namespace settings {

// A store's values by key, in ascending order of the keys' code units (the
// order in which they are written).
using ValueMap = std::map<std::u16string, SettingValue>;

// The whole file for `values`: digest, then one element per key in key order,
// each with its key, its type and exactly the one value field of that type.
// Values of type kNone are left out.
std::string EncodeSettingFile(const ValueMap& values);

// Fills the empty `values` from a file's bytes. False, with `values` left
// empty, when the file holds 16 bytes or less, its digest does not match, the
// payload is not a valid message or an element lacks its key or a known type.
// Elements of type 0 add nothing; a key that occurs twice takes the later
// element's value.
bool DecodeSettingFile(std::string_view bytes, ValueMap& values);

// Reads the file at `path` into the empty `values`; false (and `values`
// empty) when it is missing or unreadable as above.
bool LoadStore(const std::u16string& path, ValueMap& values);

}  // namespace settings
