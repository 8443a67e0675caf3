#include <functional>

#include "converter/converters/converter_base.h"
#include "platform/text.h"

namespace {

using Maker = std::function<std::unique_ptr<CBrowserDataConverterBase>()>;

struct ConverterType {
  const char16_t* name;
  Maker make;  // empty while the converter is not part of this build
};

// Type names in the order they are matched.
const ConverterType kTypes[] = {
    {u"browserpref", nullptr}, {u"esq", nullptr},     {u"userpref", nullptr},  {u"download", nullptr},
    {u"history", nullptr},     {u"bookmark", nullptr}, {u"autofill", nullptr}, {u"autologin", nullptr},
    {u"adblock", nullptr},     {u"topsites", nullptr}, {u"logininfo", nullptr}, {u"currenttab", nullptr},
};

}  // namespace

std::unique_ptr<CBrowserDataConverterBase> CreateConverter(const std::u16string& type) {
  for (const auto& t : kTypes) {
    if (text::EqualsNoCase(type, t.name)) return t.make ? t.make() : nullptr;
  }
  return nullptr;
}
