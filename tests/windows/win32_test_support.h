// Shared pieces of the Win32 backend tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/guid.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"

namespace qvwin {

// The path of the running test program (for tests that start it again as a
// child, see test_main.cpp).
const std::u16string& SelfPath();

// A fresh folder below the temporary folder, removed with everything in it
// at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::u16string temp;
    EXPECT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
    path_ = temp + u"\\qvwin-" + base::NewCompactGuid();
    EXPECT_TRUE(platform::CreateDirectories(path_));
  }
  ~TempFolder() { platform::RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::u16string& path() const { return path_; }
  std::u16string operator/(std::u16string_view relative) const { return path_ + u"\\" + std::u16string(relative); }

 private:
  std::u16string path_;
};

}  // namespace qvwin
