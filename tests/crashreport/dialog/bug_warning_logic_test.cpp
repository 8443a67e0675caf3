/*
 * Checks the decisions behind the crash dialog by calling plain functions and small state objects,
 * so no window has to be opened. Command ids go into BugWarningState, and the layout is computed
 * from its details flag. The crash files are followed from list items to the byte block that a
 * drag hands over. The last tests pin the answers to drag and drop: when to stop, which format is
 * offered and how its enumerator runs out.
 */
#include <gtest/gtest.h>

#include "crashreport/dialog/bug_warning_logic.h"
#include "crashreport/dialog/crash_dialog.h"
#include "crashreport/dialog/dialog_texts.h"
#include "crashreport/dialog/drop_files_logic.h"
#include "platform/text.h"

namespace {

std::u16string U(const char* utf8) { return text::FromUtf8(utf8); }

// Keys are matched with their case: BR_OK has a text, while br_ok gives the same empty string as
// an unknown key.
TEST(DialogTextsTest, KeysGiveTheStringTableTextsAndUnknownKeysNothing) {
  DialogTexts texts(&DefaultDialogString);
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"BR_APP_TITLE", "Qovaro浏览器 - 问题报告"},
      {"BR_DETAIL_SHOW", "详细信息 <<"},
      {"BR_DETAIL_HIDE", "详细信息 >>"},
      {"BR_TIP", "程序遇到了意外问题，我们深表歉意。"},
      {"BR_SEND", "发送问题报告"},
      {"BR_RESTART", "重新打开"},
      {"BR_OK", "关闭"},
      {"BR_TIP_DETAIL", "希望您发送该报告，它将有助于我们功能的优化，提升用户体验。"},
      {"BR_INVALIDCMDLINE", "参数不对"},
      {"BR_FAIL_EXIT", "Faultpost-失败"},
      {"BR_SEND_FAIL", "发送错误报告失败。"},
      {"BR_NO_SUCH_KEY", ""},
      {"br_ok", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(texts.Get(c.key), U(c.text)) << c.key;

  // The map is built once, from the loader, on the first lookup.
  int loads = 0;
  DialogTexts missing([&](int) {
    ++loads;
    return std::u16string();
  });
  EXPECT_EQ(missing.Get("BR_OK"), u"");
  EXPECT_EQ(missing.Get("BR_TIP"), u"");
  // Still twelve calls after two lookups; a map rebuilt on the second one would have made it 24.
  EXPECT_EQ(loads, 12);
}

// The button's key is the reverse of what its name suggests: BR_DETAIL_HIDE, with the >> text,
// labels it while the details are hidden, and BR_DETAIL_SHOW while they are shown. Opening the
// details adds 92 to the height, 236 to 328.
TEST(DialogLayoutTest, DetailsToggleResizesAndRelabels) {
  BugWarningState state;
  EXPECT_FALSE(state.details_shown());
  const DialogLayout hidden = ComputeLayout(state.details_shown());
  EXPECT_EQ(hidden.height, 236);
  EXPECT_STREQ(hidden.details_button_key, "BR_DETAIL_HIDE");

  EXPECT_EQ(state.OnCommand(kIdDetails, true).action, BugWarningState::Action::kRelayout);
  const DialogLayout shown = ComputeLayout(state.details_shown());
  EXPECT_EQ(shown.height, 328);
  EXPECT_EQ(shown.width, 400);
  EXPECT_STREQ(shown.details_button_key, "BR_DETAIL_SHOW");

  EXPECT_EQ(state.OnCommand(kIdDetails, true).action, BugWarningState::Action::kRelayout);
  const DialogLayout again = ComputeLayout(state.details_shown());
  EXPECT_EQ(again.height, 236);
  EXPECT_EQ(DialogTexts(&DefaultDialogString).Get(again.details_button_key), U("详细信息 >>"));

  // The fixed figures, and the list shown only with the details.
  for (const bool details : {false, true}) {
    const DialogLayout l = ComputeLayout(details);
    EXPECT_EQ(l.split, 152);
    for (const auto& c : l.controls) {
      // The checks below join several conditions in one EXPECT_TRUE, which does not print the
      // values, so the trace at least names the control.
      SCOPED_TRACE(c.id);
      switch (c.id) {
        case kIdTip: EXPECT_TRUE(!c.keep_x && c.x == 113 && c.y == 28 && !c.resize && c.visible); break;
        case kIdTipDetail: EXPECT_TRUE(c.x == 113 && c.y == 50 && c.resize && c.width == 267 && c.keep_height); break;
        case kIdSend: EXPECT_TRUE(c.x == 110 && c.y == 106 && !c.resize); break;
        case kIdSeparator: EXPECT_TRUE(c.keep_x && c.y == 152 && !c.resize); break;
        case kIdDetails: EXPECT_TRUE(c.keep_x && c.y == 166 && !c.resize); break;
        case kIdClose: EXPECT_TRUE(c.x == 297 && c.y == 166 && c.width == 83 && c.height == 31 && !c.keep_height); break;
        case kIdRestart: EXPECT_FALSE(c.visible); break;
        case kIdFileList:
          EXPECT_TRUE(c.x == 14 && c.y == 210 && c.width == 367 && c.height == 79);
          EXPECT_EQ(c.visible, details);
          break;
        default: ADD_FAILURE() << "unexpected control";
      }
    }
  }
}

// The arguments are a control's top and the split. The comparison is strict: 151 is still above,
// while 152, where the separator sits, already takes the lower colour.
TEST(DialogColourTest, ControlsAboveTheSplitGetTheUpperColour) {
  EXPECT_EQ(kUpperBackground, 0xF5EEE6u);  // RGB(230,238,245) as 0x00BBGGRR
  EXPECT_EQ(kLowerBackground, 0xEBE2D8u);
  EXPECT_EQ(BackgroundFor(106, 152), kUpperBackground);
  EXPECT_EQ(BackgroundFor(151, 152), kUpperBackground);
  EXPECT_EQ(BackgroundFor(152, 152), kLowerBackground);
  EXPECT_EQ(BackgroundFor(210, 152), kLowerBackground);
}

// Each row runs its commands in order on a fresh state, which starts with send on and reopen off,
// as the unknown id row shows. Close copies the check box into send. Esc and reopen leave send
// alone, although their rows pass the opposite box state.
TEST(DialogCommandTest, EachCommandSetsItsFlagsAndEndsAsGiven) {
  using A = BugWarningState::Action;
  const struct {
    const char* name;
    std::vector<std::pair<int, bool>> commands;  // id, check box state
    A last_action;
    int end_code;
    bool send, reopen;
  } cases[] = {
      {"close with the box ticked", {{kIdClose, true}}, A::kEnd, 1, true, false},
      {"close with the box cleared", {{kIdClose, false}}, A::kEnd, 1, false, false},
      {"Esc keeps the flags", {{kIdSend, false}, {kIdCancel, true}}, A::kEnd, 2, false, false},
      {"box cleared then ticked", {{kIdSend, false}, {kIdSend, true}}, A::kNone, 0, true, false},
      {"reopen", {{kIdRestart, false}}, A::kEnd, 1, true, true},
      {"unknown id", {{4242, false}}, A::kNone, 0, true, false},
  };
  for (const auto& c : cases) {
    BugWarningState state;
    BugWarningState::Effect e;
    for (const auto& [id, checked] : c.commands) e = state.OnCommand(id, checked);
    EXPECT_EQ(e.action, c.last_action) << c.name;
    // The 0 in the kNone rows is a filler, so the end code is compared only when the dialog ends.
    if (e.action == A::kEnd) {
      EXPECT_EQ(e.end_code, c.end_code) << c.name;
    }
    EXPECT_EQ(state.send(), c.send) << c.name;
    EXPECT_EQ(state.reopen(), c.reopen) << c.name;
  }
}

// The paths are report, dump and full dump, in that order, and an empty one gets no list item. The
// image index follows the kind, not the position: the lone dump is item 0 but has image 1.
TEST(DialogFilesTest, ListHoldsOneItemPerWrittenFile) {
  CrashFiles files{u"", u"C:\\Temp\\QovaroBrowserdmp\\qovaro.exe1.dmp", u""};
  auto items = files.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, FileKind::kDump);
  EXPECT_EQ(items[0].image, 1);
  EXPECT_EQ(items[0].name, u"qovaro.exe1.dmp");
  // Whatever is selected acts on the dump alone.
  EXPECT_EQ(files.PathOf(items[0].kind), files.dump_path);
  EXPECT_EQ(files.PathsInKindOrder({FileKind::kDump}), std::vector<std::u16string>{files.dump_path});

  // Both separators can occur in one path, and the name starts after the last of either:
  // C:\f/FULL.dmp gives FULL.dmp.
  files = {u"C:/Temp\\a/b\\r.txt", u"C:\\d.dmp", u"C:\\f/FULL.dmp"};
  items = files.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, u"r.txt");
  EXPECT_EQ(items[0].image, 0);
  EXPECT_EQ(items[2].name, u"FULL.dmp");
  EXPECT_EQ(items[2].kind, FileKind::kFullDump);
  EXPECT_EQ(FileNameOf(u"noslash"), u"noslash");
}

TEST(DropFilesBlockTest, ThreeSelectedFilesInReportDumpFullOrderEndingInTwoNuls) {
  const CrashFiles files{u"C:\\r.txt", u"C:\\d.dmp", u"C:\\\u5168.dmp"};
  // Selected in another order: the block keeps report, dump, full dump.
  const auto paths = files.PathsInKindOrder({FileKind::kFullDump, FileKind::kReport, FileKind::kDump});
  const std::string block = BuildDropFilesBlock(paths);
  // Little-endian dwords: 0x14 = 20 is the offset of the path list, right after the header, and
  // the final 1 marks the paths as UTF-16. The explicit length keeps the NULs, at which the
  // literal would otherwise end.
  const std::string expected_header("\x14\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\x01\0\0\0", 20);
  EXPECT_EQ(block.substr(0, 20), expected_header);
  EXPECT_EQ(block.substr(20), text::ToUtf16LeBytes(std::u16string(u"C:\\r.txt\0C:\\d.dmp\0C:\\\u5168.dmp\0\0", 28)));
  // 22 is the 20-byte header plus the closing UTF-16 NUL; three paths of 18 bytes bring the block
  // to 76.
  EXPECT_EQ(block.size(), 22u + (2 * 8 + 2) + (2 * 8 + 2) + (2 * 8 + 2));
  EXPECT_EQ(block.substr(block.size() - 4), std::string(4, '\0'));
  // Nothing selected: only the header and the final NUL.
  EXPECT_EQ(BuildDropFilesBlock({}).size(), 22u);
}

// Escape and the right button are weighed before the left one, so either cancels even while the
// left is held. Ctrl does not count as a button, so with Ctrl alone the files are dropped.
TEST(DropSourceTest, EscapeOrRightButtonCancelsLeftButtonContinuesReleaseDrops) {
  const struct {
    bool escape;
    uint32_t keys;
    int32_t answer;
  } cases[] = {
      {false, kKeyLeftButton, hresult::kOk},
      {false, kKeyLeftButton | kKeyRightButton, hresult::kDragCancel},
      {false, kKeyRightButton, hresult::kDragCancel},
      {true, kKeyLeftButton, hresult::kDragCancel},
      {false, 0, hresult::kDragDrop},
      {false, 0x8 /* Ctrl */, hresult::kDragDrop},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryContinueDragAnswer(c.escape, c.keys), c.answer) << c.keys;
}

// The two calls refuse differently, kFormatEtc for the query and kInvalidArg for the data, and the
// refused request leaves the block empty.
TEST(DataObjectTest, OnlyHDropIsOffered) {
  std::string block;
  EXPECT_EQ(QueryGetDataAnswer(15), hresult::kOk);
  EXPECT_EQ(QueryGetDataAnswer(1), hresult::kFormatEtc);
  EXPECT_EQ(GetDataAnswer(13, {u"a"}, block), hresult::kInvalidArg);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(GetDataAnswer(15, {u"a"}, block), hresult::kOk);
  EXPECT_EQ(block.size(), 22u + 4);
}

// A request for more than one entry without a fetched count hands out nothing, since the caller
// could not learn how many it got. A clone taken after the entry went out is exhausted too, until
// Reset is called on it.
TEST(FormatEnumTest, OneEntryHandedOutOnceUntilReset) {
  const struct {
    uint32_t count;
    bool has_out, has_fetched;
    int32_t answer;
    uint32_t handed;
  } fresh_cases[] = {
      {1, true, false, hresult::kOk, 1},
      {1, true, true, hresult::kOk, 1},
      {2, true, true, hresult::kFalse, 1},   // fewer than asked
      {2, true, false, hresult::kFalse, 0},  // more than one without a fetched count
      {0, false, true, hresult::kFalse, 0},
      {0, true, true, hresult::kOk, 0},
  };
  for (const auto& c : fresh_cases) {
    FormatEnumState e;
    // Starts at 99 so that the rows expecting 0 prove that Next writes the count even when it
    // hands out nothing.
    uint32_t handed = 99;
    EXPECT_EQ(e.Next(c.count, c.has_out, c.has_fetched, handed), c.answer) << c.count << c.has_out << c.has_fetched;
    EXPECT_EQ(handed, c.handed) << c.count << c.has_out << c.has_fetched;
  }
  FormatEnumState e;
  uint32_t handed = 0;
  EXPECT_EQ(e.Next(1, true, true, handed), hresult::kOk);
  FormatEnumState clone = e;  // Clone copies the handed-out state
  EXPECT_EQ(e.Next(1, true, true, handed), hresult::kFalse);
  EXPECT_EQ(handed, 0u);
  EXPECT_EQ(clone.Next(1, true, true, handed), hresult::kFalse);
  EXPECT_EQ(e.Skip(1), hresult::kFalse);
  e.Reset();
  EXPECT_EQ(e.Next(1, true, false, handed), hresult::kOk);
  EXPECT_EQ(handed, 1u);
}

TEST(CrashDialogHookTest, BuildsWithoutAWindowSystemAreSilent) {
#ifdef _WIN32
  EXPECT_TRUE(static_cast<bool>(CrashDialogHook()));
#else
  EXPECT_FALSE(static_cast<bool>(CrashDialogHook()));
#endif
}

}  // namespace
