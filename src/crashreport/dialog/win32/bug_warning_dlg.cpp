/*
 * Shows the crash dialog and carries out what the logic classes decide. OnInitDialog fills the
 * list, applies the layout and sets the texts; after that, commands go through BugWarningState,
 * whose effect either lays the dialog out again or ends it. Opening, copying and dragging files
 * start from list notifications and find their paths through the FileKind stored in each row.
 * Layout and the painting code share split_, so the colours follow the layout applied last.
 */
#include "crashreport/dialog/win32/bug_warning_dlg.h"

#include <shellapi.h>

#include "crashreport/dialog/crash_dialog.h"
#include "crashreport/dialog/win32/drop_files.h"

namespace {

constexpr UINT_PTR kListSubclassId = 1;
// Cast because NMHDR::code is unsigned while the notification number is negative.
constexpr UINT kToolTipShow = static_cast<UINT>(-521);  // TTN_SHOW

std::u16string LoadResourceString(int number) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and returns
  // its length. That text need not end in a NUL, so the length has to bound the view.
  const int n = ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(number),
                              reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text != nullptr ? platform::win32::FromWide(std::wstring_view(text, static_cast<size_t>(n)))
                                  : std::u16string();
}

// The file list shows no tool tips: their show notification is swallowed.
LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == kToolTipShow) return 0;
  return ::DefSubclassProc(hwnd, message, wparam, lparam);
}

// SHGFI_USEFILEATTRIBUTES makes the shell choose the icon by the name's extension, so the file
// need not exist. The image list keeps its own copy of the picture, which is why the icon handle
// is destroyed here.
int AddShellIcon(HIMAGELIST images, const wchar_t* file_name) {
  SHFILEINFOW info{};
  if (!::SHGetFileInfoW(file_name, FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                        SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES)) {
    return -1;
  }
  const int index = ::ImageList_AddIcon(images, info.hIcon);
  ::DestroyIcon(info.hIcon);
  return index;
}

}  // namespace

// The parameters start with the dump, but CrashFiles starts with the report, hence the changed
// order in the initialiser. All three are strings, so a mix-up would compile.
CBugWarningDlg::CBugWarningDlg(std::u16string dump_path, std::u16string report_path, std::u16string full_dump_path,
                               int32_t process_type)
    : files_{std::move(report_path), std::move(dump_path), std::move(full_dump_path)},
      process_type_(process_type),
      texts_(std::make_unique<DialogTexts>(&LoadResourceString)) {}

// The brushes are created on first use and the icon may have failed to load, so these handles can
// still be null. The brushes are handed to Windows for painting and must stay valid while the
// dialog is on screen.
CBugWarningDlg::~CBugWarningDlg() {
  if (images_ != nullptr) ::ImageList_Destroy(images_);
  if (icon64_ != nullptr) ::DestroyIcon(icon64_);
  if (upper_brush_ != nullptr) ::DeleteObject(upper_brush_);
  if (lower_brush_ != nullptr) ::DeleteObject(lower_brush_);
}

void CBugWarningDlg::OnInitDialog() {
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  HICON large = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));

  FillFileList();
  // Gives split_ its first real value; with the initial 0 the whole dialog would be painted in the
  // lower colour.
  Layout();
  ::CheckDlgButton(hwnd(), kIdSend, state_.send() ? BST_CHECKED : BST_UNCHECKED);

  // Loaded without LR_SHARED, so this object owns the icon and the destructor frees it. If loading
  // fails, the control keeps its size and WM_DRAWITEM draws nothing.
  icon64_ = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 64, 64, 0));
  if (icon64_ != nullptr) {
    ::SetWindowPos(::GetDlgItem(hwnd(), kIdProgramIcon), nullptr, 0, 0, 80, 80,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  const struct {
    int id;
    const char* key;
  } texts[] = {{kIdTip, "BR_TIP"}, {kIdTipDetail, "BR_TIP_DETAIL"}, {kIdRestart, "BR_RESTART"},
               {kIdClose, "BR_OK"}, {kIdSend, "BR_SEND"}};
  for (const auto& t : texts) {
    ::SetDlgItemTextW(hwnd(), t.id, platform::win32::ToWide(texts_->Get(t.key)).c_str());
  }
  ::SetDlgItemTextW(hwnd(), kIdDetails,
                    platform::win32::ToWide(texts_->Get(ComputeLayout(state_.details_shown()).details_button_key)).c_str());
  ::SetWindowTextW(hwnd(), platform::win32::ToWide(texts_->Get("BR_APP_TITLE")).c_str());
}

void CBugWarningDlg::FillFileList() {
  HWND list = ::GetDlgItem(hwnd(), kIdFileList);
  if (list == nullptr) return;
  ::SetWindowSubclass(list, &ListProc, kListSubclassId, 0);
  images_ = ::ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
  // The order fixes the indexes that FileItem::image refers to: 0 for text, 1 for dumps.
  AddShellIcon(images_, L"file.txt");
  AddShellIcon(images_, L"file.dmp");
  ListView_SetImageList(list, images_, LVSIL_NORMAL);

  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 200;
  column.pszText = const_cast<wchar_t*>(L"name");
  ListView_InsertColumn(list, 0, &column);

  int row = 0;
  for (const FileItem& item : files_.Items()) {
    // A named, writable copy is needed because pszText is a non-const pointer that must stay valid
    // during the insert call.
    std::wstring name = platform::win32::ToWide(item.name);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    entry.iItem = row++;
    entry.pszText = name.data();
    entry.iImage = item.image;
    // The kind is stored because the row number does not identify the file: without a report path,
    // the dump is in row 0 but still carries kDump.
    entry.lParam = static_cast<LPARAM>(item.kind);
    ListView_InsertItem(list, &entry);
  }
}

// Applies the computed layout to the live window, both at start and after each details toggle.
// Placements are absolute, so repeated calls do not make controls drift.
void CBugWarningDlg::Layout() {
  const DialogLayout layout = ComputeLayout(state_.details_shown());
  ::SetDlgItemTextW(hwnd(), kIdDetails, platform::win32::ToWide(texts_->Get(layout.details_button_key)).c_str());
  for (const ControlPlacement& c : layout.controls) {
    HWND control = ::GetDlgItem(hwnd(), c.id);
    // A control that the dialog template lacks is skipped, and the others are still placed.
    if (control == nullptr) continue;
    // GetWindowRect answers in screen coordinates, while a child window is moved in its parent's
    // client coordinates, so the rectangle is converted before its left edge or size is reused.
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(HWND_DESKTOP, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    // A negative y leaves position and size alone; only the visibility below is applied, as for
    // the restart button.
    if (c.y >= 0) {
      const int width = c.resize ? c.width : r.right - r.left;
      // The tip detail, for example, gets width 267 but keeps its present height, while the close
      // button becomes 83 by 31.
      const int height = c.resize && !c.keep_height ? c.height : r.bottom - r.top;
      ::SetWindowPos(control, nullptr, c.keep_x ? r.left : c.x, c.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(control, c.visible ? SW_SHOW : SW_HIDE);
  }
  ::SetWindowPos(hwnd(), nullptr, 0, 0, layout.width, layout.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Stored before the invalidation below, so that the repaint it asks for uses the new split.
  split_ = layout.split;
  ::InvalidateRect(hwnd(), nullptr, TRUE);
}

INT_PTR CBugWarningDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Paints two bands that meet at split_: with details shown, rows 0 to 151 are upper and 152 to
    // 327 are lower. Reporting the message as handled keeps the default erase from painting over
    // them.
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      if (upper_brush_ == nullptr) upper_brush_ = ::CreateSolidBrush(kUpperBackground);
      if (lower_brush_ == nullptr) lower_brush_ = ::CreateSolidBrush(kLowerBackground);
      const int height = state_.details_shown() ? kHeightDetailsShown : kHeightDetailsHidden;
      const RECT upper{0, 0, kDialogWidth, split_};
      const RECT lower{0, split_, kDialogWidth, height};
      ::FillRect(dc, &upper, upper_brush_);
      ::FillRect(dc, &lower, lower_brush_);
      ::SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT: {
      HWND control = reinterpret_cast<HWND>(lparam);
      // Only direct children are coloured, since the position test below works in this dialog's
      // coordinates.
      if (control == nullptr || ::GetParent(control) != hwnd()) return FALSE;
      RECT r;
      ::GetWindowRect(control, &r);
      ::MapWindowPoints(HWND_DESKTOP, hwnd(), reinterpret_cast<POINT*>(&r), 2);
      // The text background and the returned brush must be the same colour, or the text would
      // stand in a visible box. A control at y 28 gets the upper colour and one at 166 the lower.
      const uint32_t colour = BackgroundFor(r.top, split_);
      if (upper_brush_ == nullptr) upper_brush_ = ::CreateSolidBrush(kUpperBackground);
      if (lower_brush_ == nullptr) lower_brush_ = ::CreateSolidBrush(kLowerBackground);
      ::SetBkColor(reinterpret_cast<HDC>(wparam), colour);
      return reinterpret_cast<INT_PTR>(colour == kUpperBackground ? upper_brush_ : lower_brush_);
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Any other owner-drawn control, or a missing icon, is reported as not handled.
      if (item->CtlID != static_cast<UINT>(kIdProgramIcon) || icon64_ == nullptr) return FALSE;
      ::DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, icon64_, 64, 64, 0, nullptr, DI_NORMAL);
      return TRUE;
    }
    case WM_NOTIFY: return OnNotify(reinterpret_cast<const NMHDR*>(lparam));
    default: return FALSE;
  }
}

// Handles only notifications from the file list. A key press other than Ctrl+C still counts as
// handled but does nothing.
INT_PTR CBugWarningDlg::OnNotify(const NMHDR* header) {
  if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(kIdFileList)) return FALSE;
  switch (header->code) {
    // A double click on empty space arrives with item -1, which OpenItem turns away.
    case NM_DBLCLK: OpenItem(reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem); break;
    case LVN_KEYDOWN:
      // The virtual key code of a letter is its capital, and GetKeyState is negative while the key
      // is down.
      if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == 'C' && ::GetKeyState(VK_CONTROL) < 0) CopySelected();
      break;
    case LVN_BEGINDRAG: DragSelected(); break;
    default: return FALSE;
  }
  return TRUE;
}

std::vector<FileKind> CBugWarningDlg::SelectedKinds() const {
  std::vector<FileKind> kinds;
  HWND list = ::GetDlgItem(hwnd(), kIdFileList);
  // Starting at -1 includes row 0; each call then continues after row i until -1 marks the end.
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (ListView_GetItem(list, &item)) kinds.push_back(static_cast<FileKind>(item.lParam));
  }
  return kinds;
}

void CBugWarningDlg::OpenItem(int index) {
  if (index < 0) return;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!ListView_GetItem(::GetDlgItem(hwnd(), kIdFileList), &item)) return;
  // The row shows only the file name, so the full path is looked up again by kind.
  const std::wstring path = platform::win32::ToWide(files_.PathOf(static_cast<FileKind>(item.lParam)));
  ::ShellExecuteW(hwnd(), L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CBugWarningDlg::CopySelected() {
  const std::vector<FileKind> kinds = SelectedKinds();
  if (kinds.empty()) return;
  // Registering the name gives the same format number in every process, so a paste target can read
  // that the files are to be copied, not moved.
  const UINT effect_format = ::RegisterClipboardFormatW(L"Preferred DropEffect");
  const uint32_t copy = kDropEffectCopy;
  // Both blocks are built before the clipboard is opened, so a failed allocation leaves its
  // present contents untouched.
  HGLOBAL effect = GlobalBlockOf(std::string(reinterpret_cast<const char*>(&copy), sizeof(copy)));
  HGLOBAL drop = GlobalBlockOf(BuildDropFilesBlock(files_.PathsInKindOrder(kinds)));
  // OpenClipboard is tried last, so this exit has only the blocks to free and no clipboard to
  // close.
  if (effect == nullptr || drop == nullptr || !::OpenClipboard(hwnd())) {
    if (effect != nullptr) ::GlobalFree(effect);
    if (drop != nullptr) ::GlobalFree(drop);
    return;
  }
  ::EmptyClipboard();
  // The clipboard owns a block once it is set.
  if (::SetClipboardData(CF_HDROP, drop) == nullptr) ::GlobalFree(drop);
  // Each block is handled separately: if one is refused, it is freed here and the other can still
  // be set.
  if (::SetClipboardData(effect_format, effect) == nullptr) ::GlobalFree(effect);
  ::CloseClipboard();
}

// Drags the selected files out in row order. The two COM objects are given up with Release, not
// delete, because a drop target may still hold a reference to the data object.
void CBugWarningDlg::DragSelected() {
  auto* source = new CDropFilesSource;
  auto* data = new CDropFilesDataObject;
  HWND list = ::GetDlgItem(hwnd(), kIdFileList);
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (ListView_GetItem(list, &item)) data->AddFile(files_.PathOf(static_cast<FileKind>(item.lParam)));
  }
  // With nothing selected no drag starts, but both objects are still released. DoDragDrop returns
  // only when the drag is over, and copying is the only effect offered to the target.
  if (!data->empty()) {
    DWORD effect = 0;
    ::DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  }
  data->Release();
  source->Release();
}

void CBugWarningDlg::OnCommand(WORD code, WORD id, HWND) {
  // Only clicks count for the check box; its other notifications change nothing.
  if (id == kIdSend && code != BN_CLICKED) return;
  // Read for every command that gets here, so closing records the box as it stands at that moment.
  const bool checked = ::IsDlgButtonChecked(hwnd(), kIdSend) == BST_CHECKED;
  const BugWarningState::Effect effect = state_.OnCommand(id, checked);
  if (effect.action == BugWarningState::Action::kRelayout) Layout();
  // The state has already been updated, so reopen() holds the final answer once DoModal returns.
  if (effect.action == BugWarningState::Action::kEnd) ::EndDialog(hwnd(), effect.end_code);
}

std::function<bool(const CrashDialogRequest&)> CrashDialogHook() {
  return [](const CrashDialogRequest& request) {
    CBugWarningDlg dialog(request.dump_path, request.report_path, request.full_dump_path, request.process_type);
    // The result is not needed: close and restart end with the same code, and reopen() separates
    // them. It stays false if the dialog is cancelled or cannot be shown.
    dialog.DoModal(::GetModuleHandleW(nullptr), kDialogResource, nullptr);
    return dialog.reopen();
  };
}
