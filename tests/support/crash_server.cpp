/*
 * Runs a server as a child process over a fresh temporary folder and talks to it through files:
 * the server writes its port to one, and its query log and upload folders are read back from disk
 * on each call, so nothing is cached. The constructor must see a port before the address is
 * usable, and the destructor ends the child before it deletes the folder. A separate helper
 * unpacks zip bytes by way of a temporary file.
 */
#include "support/crash_server.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/text.h"
#include "support/temp_environment.h"

namespace fs = std::filesystem;

namespace qvtest {

CrashServerProcess::CrashServerProcess(const std::vector<std::string>& args) {
  std::random_device rd;
  store_ = (fs::temp_directory_path() / ("qvcrashserver-" + std::to_string(rd()) + std::to_string(rd()))).string();
  fs::create_directories(store_);
  const std::string port_file = store_ + "/port";
  std::vector<std::u16string> argv = {u"--store", text::FromUtf8(store_ + "/store"), u"--port-file",
                                      text::FromUtf8(port_file)};
  for (const auto& a : args) argv.push_back(text::FromUtf8(a));
  child_ = platform::ChildProcess::Start(text::FromUtf8(QV_CRASHSERVER_PATH), argv);
  if (!child_) {
    ADD_FAILURE() << "qvcrashserver did not start";
    // port_ is still 0 here, so running() tells the test that there is no server.
    return;
  }
  // Up to 500 tries with a 10 ms sleep after each failed one, so about five seconds in all. The
  // file is opened anew each time because it may not exist yet.
  for (int i = 0; i < 500 && port_ == 0; ++i) {
    std::ifstream in(port_file);
    if (!(in >> port_)) {
      port_ = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (port_ == 0) ADD_FAILURE() << "qvcrashserver did not listen";
}

CrashServerProcess::~CrashServerProcess() {
  Stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(store_, ec);
}

void CrashServerProcess::Stop() {
  if (child_) {
    child_->Kill();
    child_->Wait();
    // Dropping the child makes a second Stop(), such as the destructor's, do nothing. port_ stays,
    // so base_url() still gives the old address.
    child_.reset();
  }
}

std::string CrashServerProcess::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/faultpost";
}

std::vector<std::string> CrashServerProcess::Queries() const {
  std::vector<std::string> out;
  std::ifstream in(store_ + "/store/queries.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> CrashServerProcess::Uploads() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store_ + "/store", ec)) {
    if (e.is_directory()) out.push_back(e.path().filename().string());
  }
  // Compares by leading number, as stoi stops at the dash: "10-x" comes after "9-x", where text
  // order would put it first. A folder name that doesn't start with a number makes stoi throw.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a) < std::stoi(b);
  });
  return out;
}

std::string CrashServerProcess::UploadFile(size_t n, const std::string& name) const {
  const auto uploads = Uploads();
  if (n >= uploads.size()) return {};
  return ReadFile(store_ + "/store/" + uploads[n] + "/" + name);
}

std::vector<ZipEntry> ReadZipEntries(const std::string& zip_bytes) {
  // minizip's reader takes a file.
  std::random_device rd;
  const std::string path = (fs::temp_directory_path() / ("qvzip-" + std::to_string(rd()) + ".zip")).string();
  WriteFile(path, zip_bytes);
  std::vector<ZipEntry> out;
  unzFile z = unzOpen64(path.c_str());
  if (z != nullptr) {
    // A failure on any entry ends the walk, and the entries read before it are still returned.
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
      // The name is copied without a terminator when it fills the buffer:
      // its length comes first, then a buffer that holds it.
      unz_file_info64 info{};
      if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
      std::string name(info.size_filename, '\0');
      if (unzGetCurrentFileInfo64(z, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
          UNZ_OK) {
        break;
      }
      ZipEntry e{name, std::string(info.uncompressed_size, '\0')};
      if (unzOpenCurrentFile(z) != UNZ_OK) break;
      const int n = unzReadCurrentFile(z, e.content.data(), static_cast<unsigned>(e.content.size()));
      unzCloseCurrentFile(z);
      // An error code from the read is negative, so it also ends up as this marker text.
      if (n != static_cast<int>(e.content.size())) e.content = "<short read>";
      out.push_back(std::move(e));
    }
    unzClose(z);
  }
  fs::remove(path);
  return out;
}

}  // namespace qvtest
