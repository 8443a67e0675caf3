/*
 * Tests foreign bytes for the UTF-8 bit pattern, which picks the decoder in BytesToText; dropping
 * CRs is a separate pass over raw bytes.
 */
#include "bookmarks/model/byte_text.h"

#include "platform/text.h"

namespace Bookmarks {

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t follow = 0;
    if (lead < 0x80) {
      follow = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3;
    } else {
      return false;  // a lone continuation byte or an over-long lead
    }
    // i is below the size here, so the subtraction cannot wrap: lead E4 as the last byte wants 2
    // more, 0 remain, and the text is rejected.
    if (follow > bytes.size() - i - 1) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

std::u16string BytesToText(std::string_view bytes, bool assume_utf8) {
  if (assume_utf8 || IsValidUtf8(bytes)) return text::FromUtf8(bytes);
  return text::FromSystemCodePage(bytes);
}

std::string ToTextModeLineEnds(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before LF goes: a lone CR stays, and CR CR LF becomes CR LF.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out.push_back(bytes[i]);
  }
  return out;
}

}  // namespace Bookmarks
