// How converters hold legacy records: one string-map object per record.
#pragma once

#include <map>
#include <string>

#include "base/strmap.h"
#include "platform/locale_compare.h"

using LegacyRecord = base::ComPtr<base::IQVStrMap>;

// Records keyed by a text (an identifier, a value name, an address), ordered
// as the user's locale orders texts, case-sensitively. A later record with an
// equal key replaces the earlier one (insert_or_assign).
using LegacyRecordMap = std::map<std::u16string, LegacyRecord, platform::UserLocaleLess>;

// A new record filled from the text of one JSON object; null when no record
// can be created or the text is not a JSON object.
LegacyRecord RecordFromJson(std::u16string_view json);
