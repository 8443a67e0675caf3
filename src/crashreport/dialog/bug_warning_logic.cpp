/*
 * Works out the dialog's decisions as plain data, with no window calls. CrashFiles turns up to
 * three paths into list rows and, from the selected kinds, back into paths, which
 * BuildDropFilesBlock packs for the clipboard or a drag. ComputeLayout depends only on the details
 * flag that BugWarningState toggles, so a kRelayout effect means the layout has to be computed and
 * applied again.
 */
#include "crashreport/dialog/bug_warning_logic.h"

#include "platform/text.h"

// The two cuts run one after the other, so mixed separators work: "C:\a/b\c.txt" becomes "b\c.txt"
// and then "c.txt". A path that ends in a separator gives an empty name.
std::u16string FileNameOf(const std::u16string& path) {
  std::u16string name = path;
  const size_t slash = name.rfind(u'/');
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const size_t backslash = name.rfind(u'\\');
  if (backslash != std::u16string::npos) name.erase(0, backslash + 1);
  return name;
}

// The full dump is the fall-through answer, so a value outside the enum also ends there. The
// reference points into this object and lives only as long as it does.
const std::u16string& CrashFiles::PathOf(FileKind kind) const {
  switch (kind) {
    case FileKind::kReport: return report_path;
    case FileKind::kDump: return dump_path;
    case FileKind::kFullDump: break;
  }
  return full_dump_path;
}

std::vector<FileItem> CrashFiles::Items() const {
  std::vector<FileItem> items;
  // The image numbers must match the order in which the dialog adds its icons: text first, dump
  // second.
  const struct {
    FileKind kind;
    int image;
  } order[] = {{FileKind::kReport, 0}, {FileKind::kDump, 1}, {FileKind::kFullDump, 1}};
  for (const auto& o : order) {
    const std::u16string& path = PathOf(o.kind);
    if (!path.empty()) items.push_back({o.kind, o.image, FileNameOf(path)});
  }
  return items;
}

// Walking the kinds outside and the selection inside fixes the order and drops duplicates:
// {kFullDump, kReport, kReport} gives the report, then the full dump. Empty paths are not filtered
// here, so pass kinds that came from Items.
std::vector<std::u16string> CrashFiles::PathsInKindOrder(const std::vector<FileKind>& selected) const {
  std::vector<std::u16string> paths;
  for (const FileKind kind : {FileKind::kReport, FileKind::kDump, FileKind::kFullDump}) {
    for (const FileKind s : selected) {
      if (s == kind) {
        paths.push_back(PathOf(kind));
        break;
      }
    }
  }
  return paths;
}

DialogLayout ComputeLayout(bool details_shown) {
  DialogLayout layout;
  // The key names the present state, not the result of a click.
  layout.details_button_key = details_shown ? "BR_DETAIL_SHOW" : "BR_DETAIL_HIDE";
  //                 id             keep_x  x    y    resize w    h   keep_h  visible
  layout.controls = {
      {kIdTip,        false, 113, 28,  false, 0,   0,  false, true},
      {kIdTipDetail,  false, 113, 50,  true,  267, 0,  true,  true},
      {kIdSend,       false, 110, 106, false, 0,   0,  false, true},
      {kIdSeparator,  true,  0,   152, false, 0,   0,  false, true},
      {kIdDetails,    true,  0,   166, false, 0,   0,  false, true},
      {kIdClose,      false, 297, 166, true,  83,  31, false, true},
      {kIdRestart,    true,  0,   -1,  false, 0,   0,  false, false},  // hidden in place
      {kIdFileList,   false, 14,  210, true,  367, 79, false, details_shown},
  };
  layout.width = kDialogWidth;
  layout.height = details_shown ? kHeightDetailsShown : kHeightDetailsHidden;
  layout.split = kSplitHeight;
  return layout;
}

// A control exactly at the split counts as lower: with split 152, top 151 is upper and 152 is
// lower.
uint32_t BackgroundFor(int top, int split) { return top < split ? kUpperBackground : kLowerBackground; }

BugWarningState::Effect BugWarningState::OnCommand(int id, bool send_checked) {
  switch (id) {
    case kIdClose:
      send_ = send_checked;
      reopen_ = false;
      return {Action::kEnd, kIdClose};
    case kIdCancel: return {Action::kEnd, kIdCancel};
    case kIdDetails:
      details_shown_ = !details_shown_;
      return {Action::kRelayout, 0};
    case kIdSend: send_ = send_checked; return {};
    // Ends with the same code as the close button, so only reopen() tells the two apart.
    case kIdRestart:
      reopen_ = true;
      return {Action::kEnd, kIdClose};
    default: return {};
  }
}

// The numbers are little-endian, so setting the low byte is enough. One path of four characters
// takes 20 + 8 + 2 + 2 = 32 bytes.
std::string BuildDropFilesBlock(const std::vector<std::u16string>& paths) {
  std::string block(20, '\0');
  block[0] = 20;  // offset of the file list
  block[16] = 1;  // wide characters
  for (const auto& p : paths) {
    block += text::ToUtf16LeBytes(p);
    block.append(2, '\0');
  }
  block.append(2, '\0');
  return block;
}
