/*
 * Resolves a text in two steps, from key to number and from number to string. DialogTexts::Get
 * fills its map from the first table through the loader it was given, while DefaultDialogString
 * searches the second table directly. Both tables cover the same twelve numbers, so a new text
 * needs a row in each.
 */
#include "crashreport/dialog/dialog_texts.h"

// The size is fixed here and in the header. Unfilled rows would hold null keys, which Get must not
// turn into a std::string.
const DialogTextEntry DialogTextTable[12] = {
    {"BR_APP_TITLE", 100},   {"BR_INVALIDCMDLINE", 101}, {"BR_DETAIL_SHOW", 102}, {"BR_DETAIL_HIDE", 103},
    {"BR_FAIL_EXIT", 104},   {"BR_SERVER_URL", 105},     {"BR_SEND_FAIL", 106},   {"BR_TIP", 107},
    {"BR_SEND", 110},        {"BR_RESTART", 111},        {"BR_OK", 116},          {"BR_TIP_DETAIL", 119},
};

// Keep in step with the STRINGTABLE of the dialog's resource script.
const DialogString kDialogStrings[12] = {
    {100, u"Qovaro\u6d4f\u89c8\u5668 - \u95ee\u9898\u62a5\u544a"},
    {101, u"\u53c2\u6570\u4e0d\u5bf9"},
    {102, u"\u8be6\u7ec6\u4fe1\u606f <<"},
    {103, u"\u8be6\u7ec6\u4fe1\u606f >>"},
    {104, u"Faultpost-\u5931\u8d25"},
    {105, u"http://127.0.0.1/faultpost"},
    {106, u"\u53d1\u9001\u9519\u8bef\u62a5\u544a\u5931\u8d25\u3002"},
    {107, u"\u7a0b\u5e8f\u9047\u5230\u4e86\u610f\u5916\u95ee\u9898\uff0c\u6211\u4eec\u6df1\u8868\u6b49\u610f\u3002"},
    {110, u"\u53d1\u9001\u95ee\u9898\u62a5\u544a"},
    {111, u"\u91cd\u65b0\u6253\u5f00"},
    {116, u"\u5173\u95ed"},
    {119, u"\u5e0c\u671b\u60a8\u53d1\u9001\u8be5\u62a5\u544a\uff0c\u5b83\u5c06\u6709\u52a9\u4e8e\u6211\u4eec\u529f\u80fd"
          u"\u7684\u4f18\u5316\uff0c\u63d0\u5347\u7528\u6237\u4f53\u9a8c\u3002"},
};

std::u16string DefaultDialogString(int number) {
  for (const auto& s : kDialogStrings) {
    if (s.number == number) return s.text;
  }
  return {};
}

std::u16string DialogTexts::Get(std::string_view key) {
  // Loads every text at once; later calls only read the map, so they need no lock. If the loader
  // throws, the next call tries again.
  std::call_once(once_, [this] {
    for (const auto& e : DialogTextTable) texts_[e.key] = load_(e.number);
  });
  const auto it = texts_.find(key);
  return it == texts_.end() ? std::u16string() : it->second;
}
