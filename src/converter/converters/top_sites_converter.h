// Turns a legacy user's top-sites tiles (registry values of the user, each a
// JSON object) into the speed-dial list of the new browser's new-tab page:
// one JSON text in the row "user.newtab3" of the user's "new_tab.db". Two
// tiles of a built-in default list are mixed in, and default tiles the user
// already has are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"

class CTopSitesConverter : public CBrowserDataConverterBase {
 public:
  // At most this many legacy tiles reach the list.
  static constexpr int kMaxLegacyTiles = 8;

  // Reads the tiles of the key named by the last folder name of `source`
  // ("UserData" for the user-data folder itself). 0 when the key has no
  // values; a missing key is created empty. Tiles with an empty name or data,
  // or data that is no JSON object, are left out.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Writes the merged list into the user's "new_tab.db"; 0 when the target
  // folder cannot be created or the database cannot be written.
  int convert(const std::u16string& source, const std::u16string& user) override;
  // read: tile values; skipped: empty or malformed tiles and those beyond the
  // list's eight; written: the user's tiles in the stored list; failed: the
  // user's tiles of a list that could not be stored.
  std::optional<ConversionCounts> counts() const override { return counts_; }

  // The built-in default list, as the browser ships it.
  static const char16_t* DefaultListText();

 private:
  int ReadRegedit(const std::u16string& key_path);
  bool ParseTargetData();
  void MergeDefaults();
  std::u16string GenerateJson();
  int WriteTarget(const std::u16string& json);

  std::u16string target_path_;
  LegacyRecordMap legacy_;                      // by registry value name
  std::map<int, std::u16string> legacy_order_;  // reading order -> value name
  LegacyRecordMap defaults_;                    // by normalized address
  ConversionCounts counts_;
  int64_t legacy_placed_ = 0;  // legacy tiles in the generated list
};
