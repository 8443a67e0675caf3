/*
 * Answers version and thread questions on POSIX. The system version comes from the emulated
 * registry, not from the running kernel, so it is absent until that key exists. A program file's
 * version is read from the bytes of its PE image.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/image_file.h"
#include "platform/os_version.h"
#include "platform/posix/environment_posix.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

std::optional<OsVersion> GetOsVersion() {
  const auto key =
      OpenRegistryKey(RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", RegAccess::kRead);
  if (!key) return std::nullopt;
  OsVersion v;
  v.platform_id = 2;
  uint32_t major = 0, minor = 0;
  std::u16string s;
  // The numeric values go first because Windows 10 still says 6.3 in CurrentVersion.
  if (key->QueryDwordRaw(u"CurrentMajorVersionNumber", major)) {
    key->QueryDwordRaw(u"CurrentMinorVersionNumber", minor);
  } else if (key->QueryString(u"CurrentVersion", s)) {
    int64_t n = 0;
    const size_t dot = s.find(u'.');
    // "6.1" has its dot at 1 and gives major 6, minor 1. Without a dot the whole text is the major
    // number and minor stays 0.
    if (text::ParseInt64(s.substr(0, dot), n)) major = static_cast<uint32_t>(n);
    if (dot != std::u16string::npos && text::ParseInt64(s.substr(dot + 1), n)) minor = static_cast<uint32_t>(n);
  } else {
    return std::nullopt;
  }
  v.major = major;
  v.minor = minor;
  int64_t build = 0;
  if (key->QueryString(u"CurrentBuildNumber", s) && text::ParseInt64(s, build)) v.build = static_cast<uint32_t>(build);
  key->QueryString(u"CSDVersion", v.service_pack);
  return v;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

std::optional<uint64_t> FileFixedVersion(const std::u16string& path) {
  // Version resources sit in the resource section; executables larger than
  // this are not read whole for it.
  constexpr size_t kMaxImage = 64u << 20;
  const auto bytes = ReadFilePart(path, 0, kMaxImage);
  if (!bytes) return std::nullopt;
  return PeFixedFileVersion(*bytes);
}

}  // namespace platform
