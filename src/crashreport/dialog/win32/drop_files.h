// The OLE objects for dragging the crash files out of the dialog: a drop
// source, a data object offering CF_HDROP, and its format enumerator.
#pragma once

#include "platform/win32/win32_util.h"

#include <ole2.h>

#include <string>
#include <vector>

#include "crashreport/dialog/drop_files_logic.h"

// COM interfaces have no virtual destructor: each object deletes itself in
// Release, through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CDropFilesSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // OLE calls this during the drag whenever the keys or mouse buttons change; the answer
  // continues, drops or cancels.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

 private:
  // Private, so the object can only live on the heap and end through Release.
  ~CDropFilesSource() = default;
  // The creator holds the first reference and must release it; no AddRef is needed after `new`.
  LONG refs_ = 1;
};

// Holds the dragged paths and renders them on request. Each GetData builds a fresh block from the
// list as it is then, so files should be added before the drag starts.
class CDropFilesDataObject final : public IDataObject {
 public:
  void AddFile(std::u16string path) { paths_.push_back(std::move(path)); }
  bool empty() const { return paths_.empty(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  // Rendering into a caller's medium is refused; GetData allocates the block itself.
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  // The data is read-only for OLE clients; the list grows through AddFile alone.
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  // No change notifications are offered, so the three advise methods refuse alike.
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  ~CDropFilesDataObject() = default;
  LONG refs_ = 1;
  // Kept in the order of the AddFile calls and passed to GetDataAnswer in that order.
  std::vector<std::u16string> paths_;
};

// Enumerates the single format the data object offers. The position lives in a separate state
// object, which makes Clone a plain copy.
class CDropFilesEnumFORMATETC final : public IEnumFORMATETC {
 public:
  CDropFilesEnumFORMATETC() = default;
  // Used by Clone to start at another enumerator's position; the reference count still starts at
  // one.
  explicit CDropFilesEnumFORMATETC(const FormatEnumState& state) : state_(state) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;

 private:
  ~CDropFilesEnumFORMATETC() = default;
  LONG refs_ = 1;
  // How far the enumeration has got; Next and Skip work on it, and Reset rewinds it.
  FormatEnumState state_;
};

#pragma GCC diagnostic pop

// A movable global block holding `bytes`; null on failure.
HGLOBAL GlobalBlockOf(const std::string& bytes);
