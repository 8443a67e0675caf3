/*
 * Points QV_ENV_ROOT at a new temporary folder and puts the earlier state back on destruction. The
 * variable belongs to the whole process, so objects whose lifetimes overlap must end in reverse
 * order.
 */
#include "support/temp_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/shell_folders.h"

namespace fs = std::filesystem;

namespace qvtest {

TempEnvironment::TempEnvironment() {
  if (const char* prev = std::getenv("QV_ENV_ROOT")) {
    previous_ = prev;
    // Kept apart from the value, so that a variable set to empty text is restored as such and not
    // unset.
    had_previous_ = true;
  }
  std::random_device rd;
  const fs::path base = fs::temp_directory_path() / ("qvtest-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(base);
  root_ = base.string();
  setenv("QV_ENV_ROOT", root_.c_str(), 1);
}

TempEnvironment::~TempEnvironment() {
  std::error_code ec;
  fs::remove_all(root_, ec);
  if (had_previous_) setenv("QV_ENV_ROOT", previous_.c_str(), 1);
  else unsetenv("QV_ENV_ROOT");
}

std::u16string TempEnvironment::AppData() const {
  std::u16string out;
  EXPECT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, out));
  return out;
}

std::string TempEnvironment::MakeFolder(const std::string& relative) const {
  // An absolute `relative` would replace the root in this join.
  const fs::path p = fs::path(root_) / relative;
  fs::create_directories(p);
  return p.string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that can't be opened gives an empty string, just like an empty file.
  s << in.rdbuf();
  return s.str();
}

}  // namespace qvtest
