/*
 * Builds a path for an output file in a subfolder of the temp directory, creates the folders and
 * deletes a file already there. The name joins the crashed module's base name with tick, process
 * and thread numbers.
 */
#include "crashreport/output_files.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

std::u16string OutputNamer::MakeOutputPath(const CrashRecord& record, const std::u16string& extension,
                                           const std::u16string& prefix) {
  // Taken once, so files named by one object share the same tick digits.
  if (!tick_) tick_ = platform::TickCountMs();
  std::u16string base = record.crash_info.module_path;
  // Folder and extension are removed: "C:\app\main.exe" becomes "main". Only the last dot counts,
  // so "a.b.exe" keeps "a.b".
  if (const size_t p = base.rfind(u'\\'); p != std::u16string::npos) base.erase(0, p + 1);
  if (const size_t p = base.rfind(u'/'); p != std::u16string::npos) base.erase(0, p + 1);
  if (const size_t p = base.rfind(u'.'); p != std::u16string::npos) base.resize(p);

  std::u16string folder;
  if (!platform::GetKnownFolder(platform::KnownFolder::kTemp, folder) || folder.empty()) folder = u"C:\\temp\\";
  // The parts are joined by plain concatenation, so the folder must end in a separator.
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  platform::CreateDirectories(folder);
  folder += u"QovaroBrowserdmp\\";
  platform::CreateDirectories(folder);
  std::u16string stem = folder + base;
  if (stem.size() > 259) stem.resize(259);

  char numbers[40];
  // Hexadecimal without separators: 0x1A2B, 0x10 and 0x2C give "1a2b102c".
  std::snprintf(numbers, sizeof numbers, "%x%x%x", *tick_, static_cast<unsigned>(platform::CurrentProcessId()),
                platform::CurrentThreadId());
  std::u16string path = stem + prefix + text::FromAscii(numbers) + extension;
  platform::DeleteFile(path);
  return path;
}
