// The POSIX program end to end: a simulated crashed process written as an
// image file, the reporter started on it as the browser starts it.
#include <gtest/gtest.h>

#include "crash_image.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;

TEST(ImageFileTest, RoundTripAndRejectedFiles) {
  CrashImage img;
  img.AddModule(0x00400000, 0x1000, u"C:\\x\\QovaroBrowser.exe", {{"Main", 0x10, "main.cc", 3}});
  img.image->windows.push_back({0x300, 0, kPid, u"Tramview.exe", true});
  img.image->minidump_errors = {0x80070057};
  img.Finish();
  std::string error;
  const auto back = ProcessImage::FromJson(img.image->ToJson(), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->ToJson(), img.image->ToJson());

  const struct {
    const char* what;
    std::string json;
  } bad[] = {
      {"not JSON", "{"},
      {"no process id", R"({"regions": []})"},
      {"overlapping regions", R"({"process_id": 1, "regions": [{"base": "0x1000", "size": "0x2000"}, {"base": "0x2000", "size": 16}]})"},
      {"region wrapping the address space", R"({"process_id": 1, "regions": [{"base": "0xFFFFF000", "size": "0x2000"}]})"},
      {"region beyond the memory limit", R"({"process_id": 1, "regions": [{"base": 0, "size": "0x8000000"}]})"},
      {"odd hexadecimal bytes", R"({"process_id": 1, "regions": [{"base": 0, "bytes": "ABC"}]})"},
      {"bytes longer than the size", R"({"process_id": 1, "regions": [{"base": 0, "size": 1, "bytes": "ABCD"}]})"},
      {"number out of range", R"({"process_id": "0x100000000"})"},
      {"negative id", R"({"process_id": -1})"},
      {"list of the wrong type", R"({"process_id": 1, "threads": {}})"},
  };
  for (const auto& b : bad) EXPECT_FALSE(ProcessImage::FromJson(b.json)) << b.what;
}

TEST(ProgramTest, ReportsTheCrashOfAnImageFile) {
  qvtest::TempEnvironment env;
  CrashImage img;
  img.AddModule(0x00400000, 0x10000, u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe");
  img.record.context.Set(X86Context::kEip, 0x00400100);
  img.BuildFrameChain({img.ReturnSite(0x00400000, 0x1000), img.ReturnSite(0x00400000, 0x2000)});
  img.Finish();
  const std::string folder = env.MakeFolder("processes");
  qvtest::WriteFile(folder + "/4242.json", img.image->ToJson());

  const struct {
    std::vector<std::u16string> args;
    int code;
    std::string log;
  } cases[] = {
      {{u"/buginfo:44:88:260000:4242"}, 0, "signal 0x44\n"},
      {{u"/buginfo:44:0:260000:4243"}, 2, ""},  // no image of that process
      {{}, 2, ""},
  };
  for (const auto& c : cases) {
    platform::DeleteFile(text::FromUtf8(folder + "/4242.log"));
    auto child = platform::ChildProcess::Start(text::FromUtf8(QV_CRASHREPORT_PATH), c.args);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->Wait(), c.code);
    const auto log = platform::ReadWholeFile(text::FromUtf8(folder + "/4242.log"));
    EXPECT_EQ(log.value_or(""), c.log);
  }
  std::u16string temp;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
  std::vector<std::string> names;
  for (const auto& e : platform::ListDirectory(temp + u"/QovaroBrowserdmp")) names.push_back(text::ToUtf8(e.name));
  ASSERT_EQ(names.size(), 2u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names[0].substr(0, 13), "QovaroBrowser");
  EXPECT_EQ(names[0].substr(names[0].size() - 4), ".dmp");
  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + ".txt");
}

}  // namespace
