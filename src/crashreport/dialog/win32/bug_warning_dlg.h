// CBugWarningDlg: the crash dialog. Its decisions come from
// crashreport/dialog/bug_warning_logic.h; this class carries them out.
#pragma once

#include "platform/win32/win32_util.h"

#include <commctrl.h>

#include <memory>
#include <string>

#include "crashreport/dialog/bug_warning_logic.h"
#include "crashreport/dialog/dialog_texts.h"
#include "crashreport/dialog/win32/dlg_base.h"

// Create one object per showing, run DoModal, then read send() and reopen() while the object still
// exists. It owns the raw handles below and frees them in its destructor.
class CBugWarningDlg final : public CDlgBase {
 public:
  CBugWarningDlg(std::u16string dump_path, std::u16string report_path, std::u16string full_dump_path,
                 int32_t process_type);
  ~CBugWarningDlg() override;

  bool send() const { return state_.send(); }
  bool reopen() const { return state_.reopen(); }

 protected:
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnInitDialog() override;
  void OnCommand(WORD code, WORD id, HWND control) override;

 private:
  void FillFileList();
  void Layout();
  std::vector<FileKind> SelectedKinds() const;
  void OpenItem(int index);
  void CopySelected();
  void DragSelected();
  INT_PTR OnNotify(const NMHDR* header);

  // List rows store only a FileKind, so these paths must stay unchanged while the dialog is open.
  const CrashFiles files_;
  const int32_t process_type_;  // kept, not used
  BugWarningState state_;
  // Set by Layout and read by the painting code; 0 until the first layout.
  int split_ = 0;
  HIMAGELIST images_ = nullptr;
  HICON icon64_ = nullptr;
  // Both brushes stay null until the first erase or control-colour message creates them.
  HBRUSH upper_brush_ = nullptr;
  HBRUSH lower_brush_ = nullptr;
  std::unique_ptr<DialogTexts> texts_;
};
