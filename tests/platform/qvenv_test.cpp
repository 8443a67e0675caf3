// The environment tool refuses what would lose data and says why it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "base/db_password.h"
#include "platform/registry.h"
#include "support/temp_environment.h"

namespace {

using ::testing::HasSubstr;

// code is the exit status, or -1 when the shell could not be started or did not exit normally.
struct ToolRun {
  int code;
  std::string output;  // stdout and stderr
};

// Runs the tool through the shell, so args is unescaped twice: four backslashes in a C++ literal
// reach the shell as two and the tool as one. An empty argument needs shell quotes to survive.
ToolRun Qvenv(const std::string& args) {
  ToolRun r{-1, {}};
  FILE* p = popen((std::string(QV_QVENV_PATH) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[512];
  // Reading to the end before pclose keeps the tool from blocking on a full pipe.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.output.append(buffer, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(QvenvTest, NumbersThatDoNotFitTheirTypeAreRefusedWithAReason) {
  qvtest::TempEnvironment env;
  // 4294967295 is 2^32-1, the largest dword, and 4294967296 is one past it; the qword pair does
  // the same at 2^64. 0x10 goes in as hexadecimal and comes back in decimal.
  const struct {
    std::string type, value;
    bool ok;
    std::string shown;
  } cases[] = {
      {"dword", "4294967295", true, "4294967295"},
      {"dword", "0x10", true, "16"},
      {"dword", "99999999999", false, ""},
      {"dword", "4294967296", false, ""},
      {"dword", "-1", false, ""},
      {"dword", "+1", false, ""},
      {"dword", "12abc", false, ""},
      {"dword", "", false, ""},
      {"qword", "18446744073709551615", true, "18446744073709551615"},
      {"qword", "18446744073709551616", false, ""},
      {"binary", "abc", false, ""},
      {"float", "1", false, ""},
  };
  for (const auto& c : cases) {
    // Clears what the previous case stored, so that a failing get proves the refused set wrote
    // nothing. On the first pass there is nothing to delete, and the result is ignored.
    Qvenv("reg delete HKCU Software\\\\T v");
    const ToolRun set = Qvenv("reg set HKCU Software\\\\T v " + c.type + " '" + c.value + "'");
    const ToolRun get = Qvenv("reg get HKCU Software\\\\T v");
    if (c.ok) {
      EXPECT_EQ(set.code, 0) << c.type << " " << c.value << ": " << set.output;
      EXPECT_EQ(get.output, c.shown + "\n") << c.type << " " << c.value;
    } else {
      EXPECT_NE(set.code, 0) << c.type << " " << c.value;
      EXPECT_THAT(set.output, HasSubstr("qvenv: ")) << c.type << " " << c.value;
      EXPECT_NE(get.code, 0) << c.type << " " << c.value << " was stored as " << get.output;
    }
  }
}

TEST(QvenvTest, TheDatabaseSecretIsNotDeletedByTheWay) {
  qvtest::TempEnvironment env;
  std::string before;
  ASSERT_TRUE(base::GetDBPassword(u"C:\\u\\history.db", before));
  // A distant ancestor, a nearer one in lower case with a forward slash, the key itself, and the
  // single value: deleting any of them would take the secret along.
  for (const std::string args : {"reg delete HKCU Software", "reg delete HKCU software/qovaro",
                                 "reg delete HKCU Software\\\\Qovaro\\\\QovaroBrowser\\\\Security",
                                 "reg delete HKCU Software\\\\Qovaro\\\\QovaroBrowser\\\\Security db_secret"}) {
    const ToolRun r = Qvenv(args);
    EXPECT_NE(r.code, 0) << args;
    EXPECT_THAT(r.output, HasSubstr("database secret")) << args;
  }
  std::string after;
  ASSERT_TRUE(base::GetDBPassword(u"C:\\u\\history.db", after));
  EXPECT_EQ(after, before);
  // Keys beside it go as before.
  ASSERT_TRUE(platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\Other"));
  EXPECT_EQ(Qvenv("reg delete HKCU Software\\\\Qovaro\\\\Other").code, 0);
}

TEST(QvenvTest, DamagedRegistryFileIsNamedAsTheReason) {
  qvtest::TempEnvironment env;
  ASSERT_EQ(Qvenv("reg set HKCU Software\\\\T v sz x").code, 0);
  // The object is opened and never closed, so the read, the write and the password command must
  // all fail on it.
  qvtest::WriteFile(env.root() + "/registry/HKCU.json", "{\"keys\":");
  for (const std::string args : {"reg get HKCU Software\\\\T v", "reg set HKCU Software\\\\T v sz y", "dbpassword C:\\\\a.db"}) {
    const ToolRun r = Qvenv(args);
    EXPECT_NE(r.code, 0) << args;
    EXPECT_THAT(r.output, HasSubstr("does not parse")) << args;
  }
}

}  // namespace
