// CDlgBase: a small modal-dialog base. The dialog procedure finds its object
// in the dialog's user data (set from the WM_INITDIALOG parameter).
#pragma once

#include "platform/win32/win32_util.h"

class CDlgBase {
 public:
  CDlgBase() = default;
  virtual ~CDlgBase() = default;
  CDlgBase(const CDlgBase&) = delete;
  CDlgBase& operator=(const CDlgBase&) = delete;

  // Runs the dialog of `resource` in `module`; its end code.
  INT_PTR DoModal(HINSTANCE module, int resource, HWND owner);

 protected:
  // Every message but WM_INITDIALOG and WM_COMMAND; the result is the
  // dialog procedure's.
  virtual INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  virtual void OnInitDialog() {}
  // Ends the dialog for ids 1 and 2 with that id.
  virtual void OnCommand(WORD code, WORD id, HWND control);

  HWND hwnd() const { return hwnd_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
};
