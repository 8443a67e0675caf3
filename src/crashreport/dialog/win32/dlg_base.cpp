/*
 * Runs a modal dialog whose messages end in virtual methods of a C++ object. DoModal passes the
 * object's pointer as the dialog's creation parameter, DialogProc stores it at WM_INITDIALOG and
 * fetches it for later messages, and the code given to EndDialog becomes DoModal's result.
 */
#include "crashreport/dialog/win32/dlg_base.h"

INT_PTR CDlgBase::DoModal(HINSTANCE module, int resource, HWND owner) {
  return ::DialogBoxParamW(module, MAKEINTRESOURCEW(resource), owner, &CDlgBase::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CDlgBase::OnMessage(UINT, WPARAM, LPARAM) { return FALSE; }

void CDlgBase::OnCommand(WORD, WORD id, HWND) {
  if (id == IDOK || id == IDCANCEL) ::EndDialog(hwnd_, id);
}

INT_PTR CALLBACK CDlgBase::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CDlgBase* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDlgBase*>(lparam);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    // Set before OnInitDialog, so that an override can already use hwnd().
    self->hwnd_ = hwnd;
    self->OnInitDialog();
    return TRUE;
  }
  self = reinterpret_cast<CDlgBase*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (self == nullptr) return FALSE;  // messages before WM_INITDIALOG
  if (message == WM_COMMAND) {
    self->OnCommand(HIWORD(wparam), LOWORD(wparam), reinterpret_cast<HWND>(lparam));
    return TRUE;
  }
  return self->OnMessage(message, wparam, lparam);
}
