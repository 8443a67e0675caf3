/*
 * Runs the platform's file functions on real files and folders: whole-file and atomic writes,
 * attributes, listings, and the copying, moving and removal of trees. Each test builds its files
 * in its own TempFolder, so no test relies on what another left behind. Setup steps mostly use
 * ASSERT, which ends the test, while outcomes mostly use EXPECT, so that one failure does not hide
 * the next. The Windows header has to come before the two #undef lines, and those before the
 * platform header, or the macros would rename the functions it declares. One test also changes the
 * current folder, which the whole process shares.
 */
#include <windows.h>
// The platform functions of these names are meant, not the Windows macros.
#undef DeleteFile
#undef SetFileAttributes

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/text.h"
#include "windows/win32_test_support.h"

namespace {

using platform::DirEntry;
using qvwin::TempFolder;

// An unreadable file gives the text <missing> instead of an empty optional, so a failed comparison
// shows at once that there was nothing to read.
std::string Read(const std::u16string& path) { return platform::ReadWholeFile(path).value_or("<missing>"); }

TEST(FileSystemWin32Test, WholeFilesAppendsSizesAndBothSeparators) {
  TempFolder dir;
  // Accented letters and a character outside the basic plane, which takes two UTF-16 units, show
  // that the name does not pass through the ANSI code page.
  const std::u16string file = dir / u"d\u00e9j\u00e0 \U0001F600.txt";
  // The explicit length 7 keeps the zero byte and what follows it; without it the string would end
  // after "one".
  ASSERT_TRUE(platform::WriteWholeFile(file, std::string("one\0two", 7)));
  EXPECT_EQ(Read(file), std::string("one\0two", 7));
  ASSERT_TRUE(platform::AppendToFile(file, "+"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"big", std::string(200000, 'b')));
  EXPECT_EQ(Read(dir / u"big").size(), 200000u);

  // "/" works as a separator, as the rest of the system may build paths with it.
  std::u16string slashed = file;
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  // Seven bytes were written and one appended, so the size is 8.
  EXPECT_EQ(platform::FileSize(slashed), 8u);
  EXPECT_TRUE(platform::FileExists(slashed));
  EXPECT_FALSE(platform::DirectoryExists(slashed));
  EXPECT_TRUE(platform::DirectoryExists(dir.path() + u"/"));
  // A folder counts neither as a file nor as something with a size: FileSize gives no value here,
  // not zero.
  EXPECT_FALSE(platform::FileExists(dir.path()));
  EXPECT_FALSE(platform::FileSize(dir.path()));
  EXPECT_FALSE(platform::PathExists(dir / u"absent"));
  EXPECT_FALSE(platform::ReadWholeFile(dir / u"absent"));
  EXPECT_FALSE(platform::PathExists(u""));

  EXPECT_TRUE(platform::DeleteFile(file));
  // Deleting what is already gone reports failure, so a caller can tell the two cases apart.
  EXPECT_FALSE(platform::DeleteFile(file));
  EXPECT_FALSE(platform::DeleteFile(dir.path()));  // not a file
}

TEST(FileSystemWin32Test, AtomicWriteReplacesWholeAndLeavesNothingBeside) {
  TempFolder dir;
  const std::u16string file = dir / u"settings.db";
  // The old content is far longer than the new, so a write that failed to shorten the file would
  // leave a tail of o's.
  ASSERT_TRUE(platform::WriteWholeFile(file, std::string(5000, 'o')));
  ASSERT_TRUE(platform::WriteFileAtomic(file, "new"));
  EXPECT_EQ(Read(file), "new");
  // Empty content still has to create the file; Read would give <missing> otherwise.
  ASSERT_TRUE(platform::WriteFileAtomic(dir / u"fresh", ""));
  EXPECT_EQ(Read(dir / u"fresh"), "");
  const auto entries = platform::ListDirectory(dir.path());
  // Just settings.db and fresh; a temporary file left by either write would make it three.
  EXPECT_EQ(entries.size(), 2u);
  // A file in a missing folder cannot be written, and no temporary is left.
  EXPECT_FALSE(platform::WriteFileAtomic(dir / u"missing\\x", "x"));
  EXPECT_EQ(platform::ListDirectory(dir.path()).size(), 2u);
}

TEST(FileSystemWin32Test, HiddenFilesCanBeRewritten) {
  TempFolder dir;
  const std::u16string file = dir / u"secret";
  ASSERT_TRUE(platform::WriteWholeFile(file, "old"));
  ASSERT_TRUE(platform::SetFileAttributes(file, platform::kAttrHidden));
  // Windows refuses to recreate a hidden file with CREATE_ALWAYS unless the call names the hidden
  // attribute too, so a plain overwrite would fail here.
  ASSERT_TRUE(platform::WriteWholeFile(file, "new"));
  EXPECT_EQ(Read(file), "new");
  ASSERT_EQ(platform::ListDirectory(dir.path()).size(), 1u);
  // The rewrite must also leave the file hidden.
  EXPECT_TRUE(platform::ListDirectory(dir.path())[0].is_hidden);
}

TEST(FileSystemWin32Test, FolderCreation) {
  TempFolder dir;
  EXPECT_FALSE(platform::CreateSingleDirectory(dir / u"a\\b"));  // parent missing
  EXPECT_TRUE(platform::CreateSingleDirectory(dir / u"a"));
  EXPECT_FALSE(platform::CreateSingleDirectory(dir / u"a"));  // exists already
  // Mixed and doubled separators, also at the end, still give the three nested folders x, y and z.
  EXPECT_TRUE(platform::CreateDirectories(dir / u"x\\y/z\\\\"));
  EXPECT_TRUE(platform::DirectoryExists(dir / u"x\\y\\z"));
  EXPECT_TRUE(platform::CreateDirectories(dir / u"x\\y"));  // exists already
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"file", ""));
  // An existing folder counts as success, but a file in the way does not, whether it is the last
  // part of the path or a parent.
  EXPECT_FALSE(platform::CreateDirectories(dir / u"file"));
  EXPECT_FALSE(platform::CreateDirectories(dir / u"file\\below"));
}

// Paths beyond MAX_PATH work everywhere, and tree work on them stays inside
// the tree (the shell's own delete, under Wine, emptied the current folder).
TEST(FileSystemWin32Test, LongPathsWorkAndTreeWorkStaysInside) {
  TempFolder dir;
  // The sentinel lies in what becomes the current folder and the other file beside the tree, so a
  // removal that strays to either place is noticed.
  ASSERT_TRUE(platform::CreateDirectories(dir / u"cwd"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"cwd\\sentinel", "s"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"beside", "b"));
  const std::u16string cwd = dir / u"cwd";
  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  // Copying unit by unit is enough, as wchar_t is a 16-bit UTF-16 unit on Windows.
  ASSERT_TRUE(SetCurrentDirectoryW(std::wstring(cwd.begin(), cwd.end()).c_str()));

  // Each pass adds 41 characters, a separator and forty d's, until the path has at least 400. That
  // is beyond MAX_PATH, which is 260, while each single name stays short enough for the file
  // system.
  std::u16string deep = dir / u"tree";
  while (deep.size() < 400) deep += u"\\" + std::u16string(40, u'd');
  ASSERT_TRUE(platform::CreateDirectories(deep));
  const std::u16string file = deep + u"\\data.bin";
  ASSERT_TRUE(platform::WriteFileAtomic(file, "deep"));
  EXPECT_EQ(Read(file), "deep");
  EXPECT_EQ(platform::ListDirectory(deep).size(), 1u);
  EXPECT_TRUE(platform::CopyTree(dir / u"tree", dir / u"copy"));
  // The copy ends up as tree\copy, so the removal that follows has two long branches to take away.
  EXPECT_TRUE(platform::MoveIntoFolder(dir / u"copy", dir / u"tree"));
  EXPECT_TRUE(platform::RemoveTree(dir / u"tree"));

  // Set back before the test ends, because Windows does not remove a folder that is a process's
  // current one.
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(platform::PathExists(dir / u"tree"));
  EXPECT_EQ(Read(dir / u"cwd\\sentinel"), "s");
  EXPECT_EQ(Read(dir / u"beside"), "b");
}

TEST(FileSystemWin32Test, ListingReportsNamesAndAttributes) {
  TempFolder dir;
  ASSERT_TRUE(platform::CreateDirectories(dir / u"users\\System Folder"));
  ASSERT_TRUE(platform::CreateDirectories(dir / u"users\\\u7528\u6237"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"users\\hidden.txt", ""));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"users\\plain.txt", ""));
  ASSERT_TRUE(platform::SetFileAttributes(dir / u"users\\System Folder", platform::kAttrSystem));
  ASSERT_TRUE(platform::SetFileAttributes(dir / u"users\\hidden.txt", platform::kAttrHidden));

  auto entries = platform::ListDirectory(dir / u"users\\");
  // The order of a listing is not fixed, so it is sorted by UTF-16 unit: capital S comes before h
  // and p, and the Chinese name last.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // Four entries also means that "." and ".." are left out.
  ASSERT_EQ(entries.size(), 4u);
  auto expect = [](const DirEntry& e, std::u16string_view name, bool folder, bool hidden, bool system) {
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.is_directory, folder) << text::ToUtf8(e.name);
    EXPECT_EQ(e.is_hidden, hidden) << text::ToUtf8(e.name);
    EXPECT_EQ(e.is_system, system) << text::ToUtf8(e.name);
  };
  expect(entries[0], u"System Folder", true, false, true);
  expect(entries[1], u"hidden.txt", false, true, false);
  expect(entries[2], u"plain.txt", false, false, false);
  expect(entries[3], u"\u7528\u6237", true, false, false);
  // A missing folder gives an empty list, the same as an empty folder would.
  EXPECT_TRUE(platform::ListDirectory(dir / u"absent").empty());
}

TEST(FileSystemWin32Test, TreesAreRemovedWhole) {
  TempFolder dir;
  ASSERT_TRUE(platform::CreateDirectories(dir / u"tree\\a\\b"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"tree\\a\\b\\c.txt", ""));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"tree\\hidden", ""));
  ASSERT_TRUE(platform::SetFileAttributes(dir / u"tree\\hidden", platform::kAttrHidden));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"tree\\readonly", ""));
  // Windows refuses to delete a read-only file, so RemoveTree has to deal with the attribute
  // first.
  ASSERT_TRUE(platform::SetFileAttributes(dir / u"tree\\readonly", platform::kAttrReadOnly));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"keep", "k"));

  EXPECT_TRUE(platform::RemoveTree(dir / u"tree"));
  EXPECT_FALSE(platform::PathExists(dir / u"tree"));
  EXPECT_EQ(Read(dir / u"keep"), "k");
  // Nothing is left to remove, and that is reported as failure.
  EXPECT_FALSE(platform::RemoveTree(dir / u"tree"));
  EXPECT_TRUE(platform::RemoveTree(dir / u"keep"));  // a single file
  EXPECT_FALSE(platform::PathExists(dir / u"keep"));
}

TEST(FileSystemWin32Test, MoveIntoFolderMergesAndReplacesAsTheShellDoes) {
  TempFolder dir;
  ASSERT_TRUE(platform::CreateDirectories(dir / u"src\\Ext\\a"));
  ASSERT_TRUE(platform::CreateDirectories(dir / u"dst\\Ext\\a"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"src\\Ext\\a\\1.txt", "new1"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"src\\pref", "pref"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"dst\\Ext\\a\\1.txt", "old1"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"dst\\Ext\\b.txt", "keep"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"dst\\pref", "oldpref"));

  // Ext exists on both sides, so the trees are merged: 1.txt is replaced, while b.txt, which only
  // the target has, stays.
  EXPECT_TRUE(platform::MoveIntoFolder(dir / u"src\\Ext", dir / u"dst"));
  EXPECT_TRUE(platform::MoveIntoFolder(dir / u"src\\pref", dir / u"dst"));
  EXPECT_EQ(Read(dir / u"dst\\Ext\\a\\1.txt"), "new1");
  EXPECT_EQ(Read(dir / u"dst\\Ext\\b.txt"), "keep");
  EXPECT_EQ(Read(dir / u"dst\\pref"), "pref");
  EXPECT_FALSE(platform::PathExists(dir / u"src\\Ext"));
  EXPECT_FALSE(platform::PathExists(dir / u"src\\pref"));

  ASSERT_TRUE(platform::CreateDirectories(dir / u"src\\Other"));
  // The target folder is not created on demand, and the refused source stays where it was.
  EXPECT_FALSE(platform::MoveIntoFolder(dir / u"src\\Other", dir / u"no-such-folder"));
  EXPECT_FALSE(platform::MoveIntoFolder(dir / u"src\\absent", dir / u"dst"));
  EXPECT_TRUE(platform::DirectoryExists(dir / u"src\\Other"));

  // Into the folder it is in, or below itself: refused, nothing lost.
  EXPECT_FALSE(platform::MoveIntoFolder(dir / u"dst\\Ext", dir / u"DST"));
  // DST above is the same folder as dst, since Windows ignores case in names; here the target lies
  // inside the source.
  EXPECT_FALSE(platform::MoveIntoFolder(dir / u"dst", dir / u"dst\\Ext\\a"));
  EXPECT_EQ(Read(dir / u"dst\\Ext\\a\\1.txt"), "new1");
  EXPECT_EQ(Read(dir / u"dst\\Ext\\b.txt"), "keep");
}

TEST(FileSystemWin32Test, CopiesOfFilesAndTrees) {
  TempFolder dir;
  ASSERT_TRUE(platform::CreateDirectories(dir / u"src\\sub\\deeper"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"src\\top", "t"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"src\\sub\\deeper\\leaf", "l"));
  ASSERT_TRUE(platform::CreateDirectories(dir / u"dst"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"dst\\top", "old"));

  // The contents of src go straight into dst, not into dst\src, and replace files of the same
  // name.
  EXPECT_TRUE(platform::CopyTree(dir / u"src", dir / u"dst"));
  EXPECT_EQ(Read(dir / u"dst\\top"), "t");
  EXPECT_EQ(Read(dir / u"dst\\sub\\deeper\\leaf"), "l");
  EXPECT_EQ(Read(dir / u"src\\sub\\deeper\\leaf"), "l");
  // The missing parent folder "new" is created along the way.
  EXPECT_TRUE(platform::CopyTree(dir / u"src\\sub", dir / u"new\\place"));
  EXPECT_EQ(Read(dir / u"new\\place\\deeper\\leaf"), "l");
  EXPECT_FALSE(platform::CopyTree(dir / u"src\\top", dir / u"x"));  // not a folder

  // The last argument says whether an existing target may be replaced; with false it must keep its
  // content.
  EXPECT_FALSE(platform::CopyFileTo(dir / u"src\\top", dir / u"dst\\sub\\deeper\\leaf", false));
  EXPECT_EQ(Read(dir / u"dst\\sub\\deeper\\leaf"), "l");
  EXPECT_TRUE(platform::CopyFileTo(dir / u"src\\top", dir / u"dst\\sub\\deeper\\leaf", true));
  EXPECT_EQ(Read(dir / u"dst\\sub\\deeper\\leaf"), "t");
}

}  // namespace
