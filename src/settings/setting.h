// A setting object: typed values by key, kept in one settings file.
//
// Keys and texts are NUL-terminated UTF-16. An operation given a null key,
// a null text or a null out parameter returns false (or 0) and does nothing;
// the observer operations then just do nothing. A getter returns true only
// when the key holds a value of its type, and writes `out` only then.
//
// Every changing set notifies the key's observers and rewrites the file; a
// set that stores a value equal to the one held does neither. A set returns
// true even when the file could not be written: the value stays in memory
// and reaches the file with the next successful save of the same object.
//
// All operations are thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "settings/setting_observer.h"

namespace settings {

class ISetting {
 public:
  virtual void AddObserver(const char16_t* key, ISettingObserver* observer) = 0;
  virtual void RemoveObserver(const char16_t* key, ISettingObserver* observer) = 0;
  // The SettingType code of the value under `key`; 0 when there is none.
  virtual int GetValueType(const char16_t* key) = 0;

  virtual bool SetBool(const char16_t* key, bool value) = 0;
  // `text` is NUL-terminated; `length` is accepted but not used.
  virtual bool SetString(const char16_t* key, const char16_t* text, uint32_t length) = 0;
  virtual bool SetDouble(const char16_t* key, double value) = 0;
  virtual bool SetInt32(const char16_t* key, int32_t value) = 0;
  virtual bool SetUInt32(const char16_t* key, uint32_t value) = 0;
  virtual bool SetInt64(const char16_t* key, int64_t value) = 0;
  virtual bool SetUInt64(const char16_t* key, uint64_t value) = 0;

  virtual bool GetBool(const char16_t* key, bool* out) = 0;
  // For a string value: sets *length to the value's length in code units;
  // then, when `buffer` is not null and *length was at least that, copies
  // the code units (no terminator) and returns true. A null buffer therefore
  // only asks for the length.
  virtual bool GetString(const char16_t* key, char16_t* buffer, uint32_t* length) = 0;
  virtual bool GetDouble(const char16_t* key, double* out) = 0;
  virtual bool GetInt32(const char16_t* key, int32_t* out) = 0;
  virtual bool GetUInt32(const char16_t* key, uint32_t* out) = 0;
  virtual bool GetInt64(const char16_t* key, int64_t* out) = 0;
  virtual bool GetUInt64(const char16_t* key, uint64_t* out) = 0;

  // The companion flags of predefined stores: key + ".e" (set when a default
  // was installed) and key + ".m" (set by every set of the key). Plain
  // stores have none and return false.
  virtual bool GetEFlag(const char16_t* key, bool* out) = 0;
  virtual bool SetEFlag(const char16_t* key, bool value) = 0;
  virtual bool GetModifiedFlag(const char16_t* key, bool* out) = 0;

  virtual ~ISetting() = default;

  // Binds the object to the file directory + "\\" + fileName and loads it.
  virtual void Open(const char16_t* directory, const char16_t* file_name) = 0;
};

// Reads a whole string value into `out`; false as GetString.
bool ReadString(ISetting& setting, const char16_t* key, std::u16string& out);

}  // namespace settings
