// crash_dialog_check.exe OUTPUT-FOLDER: shows the crash dialog on a real
// (virtual) display, drives it from a second thread as a user would, checks
// its texts, sizes and flags, and saves screenshots with the details hidden
// ("dialog-details-hidden.png") and shown ("dialog-details-shown.png"). In
// each screenshot it looks at the texts as a person would: real glyphs, not
// rows of boxes (screenshot_look.h).
// Prints one "ok"/"FAIL" line per check; the exit code is the number of
// failed checks (99 when the dialog never appeared).
#include "platform/win32/win32_util.h"

#include <commctrl.h>
#include <ole2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "crashreport/dialog/dialog_texts.h"
#include "crashreport/dialog/win32/bug_warning_dlg.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "screenshot_look.h"

namespace {

int g_failed = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s  %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failed;
}

std::u16string Text(HWND hwnd) {
  wchar_t buf[512] = {};
  ::GetWindowTextW(hwnd, buf, 512);
  return platform::win32::FromWide(buf);
}

std::u16string Expected(const char* key) { return DialogTexts(&DefaultDialogString).Get(key); }

RECT WindowRect(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

// The window's pixels as they are on the screen.
bool Capture(HWND hwnd, qvwin::Picture& picture) {
  ::SetForegroundWindow(hwnd);
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const RECT r = WindowRect(hwnd);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  const bool copied = ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != FALSE;
  ::SelectObject(mem, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = w;
  info.biHeight = -h;  // top row first
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
  const bool read = ::GetDIBits(mem, bmp, 0, h, bgrx.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == h;
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  if (!copied || !read) return false;
  picture = qvwin::Picture(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &bgrx[(static_cast<size_t>(y) * w + x) * 4];
      picture.Set(x, y, p[2], p[1], p[0]);
    }
  }
  return true;
}

void LookedAt(const std::string& when, const char* key, int shapes, int needed) {
  Check(needed > 0 && shapes >= needed, "details " + when + ": the screenshot shows " + key + " in " +
                                            std::to_string(shapes) + " distinct glyph shapes (at least " +
                                            std::to_string(needed) + " for real glyphs)");
}

// Looks at the texts of the dialog in its screenshot as a person would: each
// must show real glyphs, not a row of boxes.
void LookAtTexts(HWND dialog, const qvwin::Picture& picture, const std::string& when) {
  const RECT window = WindowRect(dialog);
  const struct {
    int id;
    const char* key;
  } texts[] = {{kIdTip, "BR_TIP"},
               {kIdTipDetail, "BR_TIP_DETAIL"},
               {kIdSend, "BR_SEND"},
               {kIdClose, "BR_OK"},
               {kIdDetails, when == "hidden" ? "BR_DETAIL_HIDE" : "BR_DETAIL_SHOW"}};
  for (const auto& t : texts) {
    const RECT r = WindowRect(::GetDlgItem(dialog, t.id));
    // Inside the control's border; for the check box, right of its square
    // (a square it cuts through does not count).
    qvwin::Area area{r.left - window.left + 1, r.top - window.top + 1, r.right - window.left - 1,
                     r.bottom - window.top - 1};
    if (t.id == kIdSend) area.left += ::GetSystemMetrics(SM_CXMENUCHECK);
    const std::u16string text = Text(::GetDlgItem(dialog, t.id));
    const int shapes = qvwin::DistinctInkShapes(picture, area);
    const int needed = qvwin::InkShapesNeeded(text);
    LookedAt(when, t.key, shapes, needed);
  }
  // The title, light on the caption's blue: right of the caption's icon,
  // left of its close box.
  POINT client{0, 0};
  ::ClientToScreen(dialog, &client);
  const int icon_right = ::GetSystemMetrics(SM_CXFIXEDFRAME) + ::GetSystemMetrics(SM_CXSMICON) + 2;
  const qvwin::Area caption{icon_right, 1, (window.right - window.left) - ::GetSystemMetrics(SM_CXSIZE) - 4,
                            client.y - window.top - 1};
  LookedAt(when, "BR_APP_TITLE", qvwin::DistinctInkShapes(picture, caption, qvwin::Ink::kLight),
           qvwin::InkShapesNeeded(Text(dialog)));
}

bool SaveScreenshot(const qvwin::Picture& picture, const std::wstring& path) {
  const std::string png = qvwin::EncodePng(picture);
  return !png.empty() && platform::WriteWholeFile(platform::win32::FromWide(path), png);
}

// Takes a screenshot of the dialog, looks at its texts and keeps it in `out`.
void Screenshot(HWND dialog, const std::wstring& out, const std::string& when) {
  qvwin::Picture picture;
  const bool taken = Capture(dialog, picture);
  Check(taken, "details " + when + ": screenshot taken");
  if (!taken) return;
  LookAtTexts(dialog, picture, when);
  const std::wstring name = when == "hidden" ? L"dialog-details-hidden.png" : L"dialog-details-shown.png";
  Check(SaveScreenshot(picture, out + L"\\" + name), "details " + when + ": screenshot saved");
}

void Click(HWND dialog, int id) {
  ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void Drive(HWND dialog, const std::wstring& out) {
  const std::u16string title = Expected("BR_APP_TITLE");
  Check(Text(dialog) == title, "the title is BR_APP_TITLE");
  const struct {
    int id;
    const char* key;
  } texts[] = {{kIdTip, "BR_TIP"}, {kIdTipDetail, "BR_TIP_DETAIL"}, {kIdClose, "BR_OK"},
               {kIdSend, "BR_SEND"}, {kIdRestart, "BR_RESTART"}, {kIdDetails, "BR_DETAIL_HIDE"}};
  for (const auto& t : texts) {
    Check(Text(::GetDlgItem(dialog, t.id)) == Expected(t.key), std::string("control text ") + t.key);
  }
  RECT r = WindowRect(dialog);
  Check(r.right - r.left == 400 && r.bottom - r.top == 236, "details hidden: 400 x 236");
  Check(!::IsWindowVisible(::GetDlgItem(dialog, kIdFileList)), "details hidden: no file list");
  Check(!::IsWindowVisible(::GetDlgItem(dialog, kIdRestart)), "the reopen button is hidden");
  Check(::IsDlgButtonChecked(dialog, kIdSend) == BST_CHECKED, "the send box starts ticked");
  RECT icon = WindowRect(::GetDlgItem(dialog, kIdProgramIcon));
  Check(icon.right - icon.left == 80 && icon.bottom - icon.top == 80, "the program icon's control is 80 x 80");
  Screenshot(dialog, out, "hidden");

  Click(dialog, kIdDetails);
  r = WindowRect(dialog);
  Check(r.right - r.left == 400 && r.bottom - r.top == 328, "details shown: 400 x 328");
  Check(Text(::GetDlgItem(dialog, kIdDetails)) == Expected("BR_DETAIL_SHOW"), "details shown: button reads BR_DETAIL_SHOW");
  HWND list = ::GetDlgItem(dialog, kIdFileList);
  Check(::IsWindowVisible(list) != FALSE, "details shown: the file list is visible");
  Check(ListView_GetItemCount(list) == 3, "the list holds report, dump and full dump");
  wchar_t name[260] = {};
  ListView_GetItemText(list, 0, 0, name, 260);
  Check(std::wstring(name) == L"qovaro.exe_report.txt", "the first item is the report's file name");
  Screenshot(dialog, out, "shown");

  Click(dialog, kIdDetails);
  r = WindowRect(dialog);
  Check(r.bottom - r.top == 236 && Text(::GetDlgItem(dialog, kIdDetails)) == Expected("BR_DETAIL_HIDE"),
        "toggled twice: 236 high again, BR_DETAIL_HIDE");

  Click(dialog, kIdSend);  // clears the box
  Click(dialog, kIdClose);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring out = argv[1];
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  ::OleInitialize(nullptr);
  const std::u16string folder = platform::win32::FromWide(out);

  CBugWarningDlg dialog(folder + u"\\qovaro.exe.dmp", folder + u"\\qovaro.exe_report.txt",
                        folder + u"\\qovaroFULL_.dmp", 7);
  bool appeared = false;
  std::thread driver([&] {
    const std::wstring title = platform::win32::ToWide(Expected("BR_APP_TITLE"));
    for (int i = 0; i < 300; ++i) {
      HWND found = ::FindWindowW(L"#32770", title.c_str());
      if (found != nullptr && ::IsWindowVisible(found)) {
        appeared = true;
        Drive(found, out);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const INT_PTR code = dialog.DoModal(::GetModuleHandleW(nullptr), kDialogResource, nullptr);
  driver.join();
  if (!appeared) {
    std::printf("FAIL  the dialog never appeared (end code %d)\n", static_cast<int>(code));
    return 99;
  }
  Check(code == 1, "the close button ends the dialog with 1");
  Check(!dialog.send() && !dialog.reopen(), "closed with the box cleared: send false, reopen false");
  ::OleUninitialize();
  return g_failed;
}
