#include "platform/text.h"

namespace text {

// The POSIX system code page is UTF-8.
std::u16string FromSystemCodePage(std::string_view bytes) { return FromUtf8(bytes); }

}  // namespace text
