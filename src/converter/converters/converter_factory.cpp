/*
 * Turns a type name into a fresh converter by walking a fixed table that pairs each name with a
 * function making the object. The caller owns the result and uses it through the base interface. A
 * null result stands for an unmatched name, an entry without a maker or a failed allocation alike,
 * so callers must check it before use.
 */
#include <functional>
#include <new>

#include "converter/converters/ad_block_converter.h"
#include "converter/converters/autofill_converter.h"
#include "converter/converters/autologin_converter.h"
#include "converter/converters/bookmark_converter.h"
#include "converter/converters/browser_preference_converter.h"
#include "converter/converters/converter_base.h"
#include "converter/converters/current_tab_converter.h"
#include "converter/converters/download_converter.h"
#include "converter/converters/extension_sequence_converter.h"
#include "converter/converters/history_converter.h"
#include "converter/converters/login_info_converter.h"
#include "converter/converters/top_sites_converter.h"
#include "converter/converters/user_preference_converter.h"
#include "platform/text.h"

namespace {

using Maker = std::function<std::unique_ptr<CBrowserDataConverterBase>()>;

struct ConverterType {
  const char16_t* name;
  Maker make;  // empty while the converter is not part of this build
};

// Each instantiation has the same signature, which lets converters of different classes share one
// table; the base's virtual destructor makes deleting through the returned pointer valid.
template <typename Converter>
std::unique_ptr<CBrowserDataConverterBase> Make() {
  return std::make_unique<Converter>();
}

// Type names in the order they are matched.
const ConverterType kTypes[] = {
    {u"browserpref", Make<CBrowserPreferenceConverter>},
    {u"esq", Make<CExtensionSequenceConverter>},
    {u"userpref", Make<CUserPreferenceConverter>},
    {u"download", Make<CDownloadConverter>},
    {u"history", Make<CHistoryConverter>},
    {u"bookmark", Make<CBookmarkConverter>},
    {u"autofill", Make<CAutoFillConverter>},
    {u"autologin", Make<CAutoLoginConverter>},
    {u"adblock", Make<CAdBlockConverter>},
    {u"topsites", Make<CTopSitesConverter>},
    {u"logininfo", Make<CLoginInfoConverter>},
    {u"currenttab", Make<CCurrentTabConverter>},
};

}  // namespace

std::unique_ptr<CBrowserDataConverterBase> CreateConverter(const std::u16string& type) {
  for (const auto& t : kTypes) {
    // Whole names are compared: "History" passes four entries and matches the fifth.
    if (!text::EqualsNoCase(type, t.name)) continue;
    // Calling an empty std::function would throw std::bad_function_call, which the handler below
    // does not catch.
    if (!t.make) return nullptr;
    try {
      return t.make();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return nullptr;
}
