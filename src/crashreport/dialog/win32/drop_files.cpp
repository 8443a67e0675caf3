/*
 * Implements the COM side of a file drag: reference counts, interface lookup and the hand-over of
 * global memory. The decisions themselves (continue or drop, which format is served, how far an
 * enumeration has got) come from drop_files_logic.h, and the methods here turn them into OLE
 * structures. A drop target asks the data object for its formats, then calls GetData, which packs
 * the stored paths into a new global block. The three objects start with one reference and delete
 * themselves when the last is released.
 */
#include "crashreport/dialog/win32/drop_files.h"

#include <cstring>

// The logic's answers go back to OLE unconverted, so its constants must equal the Windows ones; a
// mismatch stops the build here.
static_assert(hresult::kOk == S_OK && hresult::kFalse == S_FALSE && hresult::kNotImpl == E_NOTIMPL &&
              hresult::kNoInterface == E_NOINTERFACE && hresult::kUnexpected == E_UNEXPECTED &&
              hresult::kInvalidArg == E_INVALIDARG && hresult::kFormatEtc == DV_E_FORMATETC &&
              hresult::kDragDrop == DRAGDROP_S_DROP && hresult::kDragCancel == DRAGDROP_S_CANCEL &&
              hresult::kDragDefaultCursors == DRAGDROP_S_USEDEFAULTCURSORS);
static_assert(kClipboardHDrop == CF_HDROP && kKeyLeftButton == MK_LBUTTON && kKeyRightButton == MK_RBUTTON);

namespace {

// The QueryInterface of all three objects. IUnknown and the object's own interface give the same
// pointer, as COM identity requires.
template <typename Self, typename Interface>
HRESULT QueryOwn(Self* self, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Interface))) {
    *out = static_cast<Interface*>(self);
    // The pointer handed out carries its own reference, which the caller must release.
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}


}  // namespace

HGLOBAL GlobalBlockOf(const std::string& bytes) {
  // OLE expects movable memory for TYMED_HGLOBAL. The caller owns the returned block.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, bytes.size());
  if (block == nullptr) return nullptr;
  void* p = ::GlobalLock(block);
  if (p == nullptr) {
    ::GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  return block;
}

// --- drop source ---

HRESULT CDropFilesSource::QueryInterface(REFIID riid, void** out) { return QueryOwn<CDropFilesSource, IDropSource>(this, riid, out); }
ULONG CDropFilesSource::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
ULONG CDropFilesSource::Release() {
  const LONG n = ::InterlockedDecrement(&refs_);
  // The new count sits in a local because no member may be read after the delete.
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}
HRESULT CDropFilesSource::QueryContinueDrag(BOOL escape_pressed, DWORD key_state) {
  return QueryContinueDragAnswer(escape_pressed != FALSE, key_state);
}
// Tells OLE to show its standard drag cursors, whatever the effect.
HRESULT CDropFilesSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// --- data object ---

HRESULT CDropFilesDataObject::QueryInterface(REFIID riid, void** out) {
  return QueryOwn<CDropFilesDataObject, IDataObject>(this, riid, out);
}
ULONG CDropFilesDataObject::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
ULONG CDropFilesDataObject::Release() {
  const LONG n = ::InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT CDropFilesDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_INVALIDARG;
  std::string block;
  const HRESULT answer = GetDataAnswer(format->cfFormat, paths_, block);
  // A refusal is passed on before the medium is touched.
  if (answer != S_OK) return answer;
  HGLOBAL global = GlobalBlockOf(block);
  if (global == nullptr) return E_UNEXPECTED;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = global;
  // With no release object, the receiver owns the block and frees it through ReleaseStgMedium.
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT CDropFilesDataObject::QueryGetData(FORMATETC* format) {
  return format == nullptr ? E_INVALIDARG : QueryGetDataAnswer(format->cfFormat);
}

// The direction is not looked at: a request for either one gets the same enumerator.
HRESULT CDropFilesDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = new CDropFilesEnumFORMATETC;
  return S_OK;
}

// --- format enumerator ---

HRESULT CDropFilesEnumFORMATETC::QueryInterface(REFIID riid, void** out) {
  return QueryOwn<CDropFilesEnumFORMATETC, IEnumFORMATETC>(this, riid, out);
}
ULONG CDropFilesEnumFORMATETC::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
ULONG CDropFilesEnumFORMATETC::Release() {
  const LONG n = ::InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT CDropFilesEnumFORMATETC::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  uint32_t handed = 0;
  // The state sees only whether the pointers are present; it decides the answer and how many
  // entries to hand out, and the one possible entry is filled in below.
  const HRESULT answer = state_.Next(count, out != nullptr, fetched != nullptr, handed);
  if (handed == 1) *out = FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (fetched != nullptr) *fetched = handed;
  return answer;
}

HRESULT CDropFilesEnumFORMATETC::Skip(ULONG count) { return state_.Skip(count); }

HRESULT CDropFilesEnumFORMATETC::Reset() {
  state_.Reset();
  return S_OK;
}

// The copy takes over the current position and then moves independently, with a reference count of
// its own.
HRESULT CDropFilesEnumFORMATETC::Clone(IEnumFORMATETC** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = new CDropFilesEnumFORMATETC(state_);
  return S_OK;
}
