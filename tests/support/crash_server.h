// The loopback crash server (tools/qvcrashserver) as a child process of a
// test, with a store folder of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace qvtest {

class CrashServerProcess {
 public:
  // Starts the server with the extra arguments (--want, --stall, ...);
  // waits until it listens. Fails the test (ADD_FAILURE) when it does not.
  explicit CrashServerProcess(const std::vector<std::string>& args = {});
  ~CrashServerProcess();
  CrashServerProcess(const CrashServerProcess&) = delete;
  CrashServerProcess& operator=(const CrashServerProcess&) = delete;

  bool running() const { return port_ > 0; }
  // "http://127.0.0.1:<port>/faultpost"
  std::string base_url() const;
  // Stops the server; later requests find no one listening.
  void Stop();

  // The signatures queried so far, in order.
  std::vector<std::string> Queries() const;
  // The upload folders ("<n>-<signature>"), in order.
  std::vector<std::string> Uploads() const;
  // A file of the n-th upload (0-based): "fields.json", "report.zip", "dump.zip".
  std::string UploadFile(size_t n, const std::string& name) const;

 private:
  std::string store_;
  int port_ = 0;
  std::unique_ptr<platform::ChildProcess> child_;
};

// The entries of a zip archive's bytes: name and content, in order (read
// back with minizip's reader).
struct ZipEntry {
  std::string name;
  std::string content;
};
std::vector<ZipEntry> ReadZipEntries(const std::string& zip_bytes);

}  // namespace qvtest
