// Byte texts of foreign files (bookmark files, shortcuts): which encoding
// they are in and how they become UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace Bookmarks {

// True when every lead byte announces its continuation bytes by its leading
// one bits, every continuation byte has 10 in its top bits and no sequence
// runs past the end. Pure ASCII is valid.
bool IsValidUtf8(std::string_view bytes);

// UTF-8 when `assume_utf8` or the bytes are valid UTF-8, otherwise the
// system code page.
std::u16string BytesToText(std::string_view bytes, bool assume_utf8);

// Windows text-mode reading: every CR LF pair becomes LF.
std::string ToTextModeLineEnds(std::string_view bytes);

}  // namespace Bookmarks
