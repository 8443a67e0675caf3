// The answers of the dialog's OLE objects for dragging files out
// (CDropFilesSource, CDropFilesDataObject, CDropFilesEnumFORMATETC), kept
// apart from the COM plumbing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The COM result values these objects answer with.
namespace hresult {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;
inline constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001);
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002);
inline constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFF);
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);
inline constexpr int32_t kFormatEtc = static_cast<int32_t>(0x80040064);  // DV_E_FORMATETC
inline constexpr int32_t kDragDrop = 0x00040100;                         // DRAGDROP_S_DROP
inline constexpr int32_t kDragCancel = 0x00040101;                       // DRAGDROP_S_CANCEL
inline constexpr int32_t kDragDefaultCursors = 0x00040102;               // DRAGDROP_S_USEDEFAULTCURSORS
}  // namespace hresult

inline constexpr uint16_t kClipboardHDrop = 15;  // CF_HDROP
inline constexpr uint32_t kKeyLeftButton = 0x1;  // MK_LBUTTON
inline constexpr uint32_t kKeyRightButton = 0x2;  // MK_RBUTTON

// IDropSource::QueryContinueDrag.
int32_t QueryContinueDragAnswer(bool escape_pressed, uint32_t key_state);

// IDataObject::QueryGetData and the format check of GetData.
int32_t QueryGetDataAnswer(uint16_t format);
// GetData: kOk with the CF_HDROP block for format 15, else kInvalidArg.
int32_t GetDataAnswer(uint16_t format, const std::vector<std::u16string>& paths, std::string& block);

// The enumerator's state: one entry (CF_HDROP), handed out once until Reset.
class FormatEnumState {
 public:
  // IEnumFORMATETC::Next. `has_out` / `has_fetched`: whether the caller gave
  // the output array / the fetched-count pointer. `handed` receives how many
  // entries to copy out (0 or 1), the value for the fetched count.
  int32_t Next(uint32_t count, bool has_out, bool has_fetched, uint32_t& handed);
  int32_t Skip(uint32_t) { return hresult::kFalse; }
  void Reset() { handed_out_ = false; }
  // Clone copies this state.

 private:
  bool handed_out_ = false;
};
