/*
 * Turns JSON text into a record map.
 */
#include "converter/converters/legacy_records.h"

LegacyRecord RecordFromJson(std::u16string_view json) {
  LegacyRecord record = base::CreateStrMap();
  // LoadFromText returns zero on success.
  if (!record || record->LoadFromText(json) != 0) return LegacyRecord();
  return record;
}
