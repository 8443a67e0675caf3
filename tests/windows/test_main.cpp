// The test program. Started with "--child-..." as its first argument it is
// instead the child that the process tests start.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/db_password.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "windows/win32_test_support.h"

namespace qvwin {
namespace {

std::u16string g_self;

std::u16string ToText(const wchar_t* w) { return std::u16string(w, w + std::char_traits<wchar_t>::length(w)); }

// Child modes:
//   --child-echo FILE ARGS...  writes ARGS to FILE, one per line (UTF-8)
//   --child-exit CODE          ends with CODE
//   --child-sleep              waits for a minute
//   --child-touch FILE         writes "started" to FILE
//   --child-dbpassword FILE DB GO
//                              writes FILE.ready, waits until the file GO
//                              exists, then writes the password of the
//                              database DB to FILE
int RunChild(const std::vector<std::u16string>& args) {
  const std::u16string& mode = args[1];
  if (mode == u"--child-echo" && args.size() >= 3) {
    std::string out;
    for (size_t i = 3; i < args.size(); ++i) out += text::ToUtf8(args[i]) + "\n";
    return platform::WriteWholeFile(args[2], out) ? 0 : 2;
  }
  if (mode == u"--child-exit" && args.size() >= 3) {
    int64_t code = 0;
    return text::ParseInt64(args[2], code) ? static_cast<int>(code) : 2;
  }
  if (mode == u"--child-sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (mode == u"--child-touch" && args.size() >= 3) return platform::WriteWholeFile(args[2], "started") ? 0 : 2;
  if (mode == u"--child-dbpassword" && args.size() >= 5) {
    if (!platform::WriteWholeFile(args[2] + u".ready", "")) return 2;
    for (int i = 0; i < 30000 && !platform::PathExists(args[4]); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string password;
    return base::GetDBPassword(args[3], password) && platform::WriteWholeFile(args[2], password) ? 0 : 2;
  }
  return 2;
}

}  // namespace

const std::u16string& SelfPath() { return g_self; }

}  // namespace qvwin

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.push_back(qvwin::ToText(argv[i]));
  qvwin::g_self = platform::CurrentExecutableDirectory() + u"\\win32_backend_tests.exe";
  if (args.size() >= 2 && args[1].rfind(u"--child-", 0) == 0) return qvwin::RunChild(args);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
