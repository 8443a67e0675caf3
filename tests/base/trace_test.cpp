#include "base/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

// A timed scope writes its elapsed-time record only when it took at least
// its threshold, with the site's tags and the scope's message.
TEST(TimedTraceScope, WritesTheElapsedTimeOnlyFromItsThresholdOn) {
  qvtest::TempEnvironment env;
  const std::string file = env.MakeFolder("trace") + "/trace.txt";
  ::setenv("QV_TRACE_FILE", file.c_str(), 1);
  { const base::TimedTraceScope slow_only(QV_TRACE_SITE(base::kTraceFileThread), u"Quick", 60000); }
  { const base::TimedTraceScope always(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::X::DoLoad", 0); }
  ::unsetenv("QV_TRACE_FILE");
  const auto content = platform::ReadWholeFile(text::FromUtf8(file));
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->find("Quick"), std::string::npos);
  EXPECT_EQ(content->rfind("FileThread InfoPoint ", 0), 0u) << *content;
  EXPECT_NE(content->find("trace_test.cpp"), std::string::npos) << *content;
  EXPECT_NE(content->find(") #Sync::X::DoLoad# [ElapseTime:"), std::string::npos) << *content;
  EXPECT_EQ(content->substr(content->size() - 6), " ms] \n");
  EXPECT_EQ(std::count(content->begin(), content->end(), '\n'), 1);
}

}  // namespace
