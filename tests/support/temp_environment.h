// A throw-away emulated Windows environment for one test: QV_ENV_ROOT points
// at a fresh folder while the object lives.
#pragma once

#include <string>

namespace qvtest {

class TempEnvironment {
 public:
  TempEnvironment();
  ~TempEnvironment();
  TempEnvironment(const TempEnvironment&) = delete;
  TempEnvironment& operator=(const TempEnvironment&) = delete;

  // The root folder (native path).
  const std::string& root() const { return root_; }
  // Roaming application data as the system sees it.
  std::u16string AppData() const;
  // A fresh empty folder below the root, native path.
  std::string MakeFolder(const std::string& relative) const;

 private:
  std::string root_;
  std::string previous_;
  bool had_previous_ = false;
};

// Writes `bytes` to the native path `path`, creating parents.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace qvtest
