// What the crash dialog (CBugWarningDlg) decides without a window: its
// layout in pixels, its colours, the effect of its commands, its file list
// and the clipboard block of the files it copies or drags. The Win32 dialog
// only carries these out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Control ids of dialog resource 132.
inline constexpr int kIdClose = 1;         // IDOK: the close button
inline constexpr int kIdCancel = 2;        // IDCANCEL: Esc or the close box
inline constexpr int kIdTip = 1006;
inline constexpr int kIdTipDetail = 1007;
inline constexpr int kIdFileList = 1010;
inline constexpr int kIdDetails = 1011;
inline constexpr int kIdProgramIcon = 1049;
inline constexpr int kIdSend = 1050;
inline constexpr int kIdRestart = 1052;
inline constexpr int kIdSeparator = -1;
inline constexpr int kDialogResource = 132;
inline constexpr int kIconResource = 128;

// The files the dialog lists, in list order.
enum class FileKind { kReport, kDump, kFullDump };

struct FileItem {
  FileKind kind;
  int image;  // 0: text file icon, 1: dump icon
  std::u16string name;
};

// The path after its last "/", then after its last "\\".
std::u16string FileNameOf(const std::u16string& path);

struct CrashFiles {
  std::u16string report_path, dump_path, full_dump_path;

  const std::u16string& PathOf(FileKind kind) const;
  // One item per non-empty path: report, dump, full dump.
  std::vector<FileItem> Items() const;
  // The paths of the selected kinds in report, dump, full-dump order.
  std::vector<std::u16string> PathsInKindOrder(const std::vector<FileKind>& selected) const;
};

// Where the layout puts one control (client pixels).
struct ControlPlacement {
  int id;
  bool keep_x;  // the control keeps its x; `x` is unused
  int x, y;     // y < 0: the control is not moved at all
  bool resize;  // else the size is kept
  int width, height;
  bool keep_height;  // with resize: only the width changes
  bool visible;
};

struct DialogLayout {
  std::vector<ControlPlacement> controls;
  int width, height;  // of the dialog window
  int split;          // the y where the lower background begins
  const char* details_button_key;
};

inline constexpr int kDialogWidth = 400;
inline constexpr int kHeightDetailsShown = 328;
inline constexpr int kHeightDetailsHidden = 236;
inline constexpr int kSplitHeight = 152;

DialogLayout ComputeLayout(bool details_shown);

// Colours as Windows COLORREF values (0x00BBGGRR).
inline constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}
inline constexpr uint32_t kUpperBackground = Rgb(230, 238, 245);
inline constexpr uint32_t kLowerBackground = Rgb(216, 226, 235);
// The background behind a control whose top edge is at `top`.
uint32_t BackgroundFor(int top, int split);

// The dialog's flags and what its commands do to them.
class BugWarningState {
 public:
  enum class Action { kNone, kRelayout, kEnd };
  struct Effect {
    Action action = Action::kNone;
    int end_code = 0;
  };

  // `send_checked`: the check box's state when the command arrives.
  Effect OnCommand(int id, bool send_checked);

  bool details_shown() const { return details_shown_; }
  bool send() const { return send_; }
  bool reopen() const { return reopen_; }

 private:
  bool details_shown_ = false;
  bool send_ = true;
  bool reopen_ = false;
};

// The CF_HDROP block: a 20-byte DROPFILES header (file list at offset 20, drop
// point 0,0, client area, wide characters), each path in UTF-16LE with its
// terminating NUL, and one more NUL.
std::string BuildDropFilesBlock(const std::vector<std::u16string>& paths);
// The 4-byte "Preferred DropEffect" value: copy.
inline constexpr uint32_t kDropEffectCopy = 1;
