/*
 * Decides the result codes for a drag: whether it goes on, which format is offered, and how the
 * single format entry is enumerated. Only FormatEnumState keeps state between calls.
 */
#include "crashreport/dialog/drop_files_logic.h"

#include "crashreport/dialog/bug_warning_logic.h"

int32_t QueryContinueDragAnswer(bool escape_pressed, uint32_t key_state) {
  // Cancelling is tested first, so the right button ends the drag even while the left one is held.
  if (escape_pressed || (key_state & kKeyRightButton) != 0) return hresult::kDragCancel;
  if ((key_state & kKeyLeftButton) != 0) return hresult::kOk;
  return hresult::kDragDrop;
}

int32_t QueryGetDataAnswer(uint16_t format) { return format == kClipboardHDrop ? hresult::kOk : hresult::kFormatEtc; }

int32_t GetDataAnswer(uint16_t format, const std::vector<std::u16string>& paths, std::string& block) {
  if (format != kClipboardHDrop) return hresult::kInvalidArg;
  block = BuildDropFilesBlock(paths);
  return hresult::kOk;
}

int32_t FormatEnumState::Next(uint32_t count, bool has_out, bool has_fetched, uint32_t& handed) {
  handed = 0;
  // Asking for more than one entry needs the fetched count; asking for none
  // needs both pointers.
  if ((count != 1 && !has_fetched) || (count == 0 && !has_out)) return hresult::kFalse;
  if (count > 0 && has_out && !handed_out_) {
    handed_out_ = true;
    handed = 1;
  }
  // A first call for two entries hands out one and answers kFalse; a call for one then gets none.
  return count == handed ? hresult::kOk : hresult::kFalse;
}
