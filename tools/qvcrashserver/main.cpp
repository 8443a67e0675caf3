// qvcrashserver: a crash server on the loopback interface for tests and the
// demo. It speaks the network library's protocol (POST <base>/5/1 with a
// CrashQuery, POST <base>/5/2 with a CrashUpload, each answered with a
// CrashResponse) and stores what it receives.
//
//   qvcrashserver --store DIR [--port N] [--port-file FILE]
//                 [--want all|none|SIG[,SIG...]] [--error N]
//                 [--refuse] [--stall query|upload|all]
//                 [--redirect BASE [--redirect-code N]] [--answer-size N]
//
//   --want          which signatures the server asks the files of (default
//                   all), compared without regard to case
//   --error         the error value of every answer (default 0)
//   --refuse        answer every request with HTTP 503
//   --stall         never answer those requests (until the server stops)
//   --redirect      answer every request with a redirect (HTTP 307, or the
//                   --redirect-code) to BASE/<service>/<command>, storing
//                   nothing
//   --answer-size   pad every answer to N bytes with a field the message
//                   does not know (a reader that takes it still finds the
//                   answer in it)
//
// In DIR: "queries.log" (one line per query: its signature) and, per
// upload, a folder "<n>-<signature>" with "fields.json" (app_name, module,
// address), "report.zip" and "dump.zip". Malformed messages get HTTP 400 and
// are not stored. The port goes to stdout and to the port file. SIGTERM or
// SIGINT stops the server.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "crash.pb.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path store;
  int port = 0;
  fs::path port_file;
  bool want_all = true;
  std::set<std::string> wanted;
  uint32_t error = 0;
  bool refuse = false;
  bool stall_query = false;
  bool stall_upload = false;
  std::string redirect;
  int redirect_code = 307;
  size_t answer_size = 0;
};

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// `message` followed by an unknown length-delimited field (number 15) that
// makes the whole `size` bytes, when it can.
std::string PadTo(std::string message, size_t size) {
  if (size <= message.size() + 2) return message;
  for (size_t body = size - message.size() - 2; body > 0; --body) {
    std::string length;
    for (size_t v = body; ; v >>= 7) {
      length += static_cast<char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
      if (v < 0x80) break;
    }
    if (message.size() + 1 + length.size() + body == size) {
      return message + '\x7A' + length + std::string(body, 'p');
    }
  }
  return message;
}

int Usage() {
  std::cerr << "usage: qvcrashserver --store DIR [--port N] [--port-file FILE] [--want all|none|SIG,...] "
               "[--error N] [--refuse] [--stall query|upload|all] [--redirect BASE [--redirect-code N]] "
               "[--answer-size N]\n";
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--store" && value(v)) {
      o.store = v;
    } else if (a == "--port" && value(v)) {
      o.port = std::atoi(v.c_str());
    } else if (a == "--port-file" && value(v)) {
      o.port_file = v;
    } else if (a == "--want" && value(v)) {
      o.want_all = v == "all";
      if (!o.want_all && v != "none") {
        std::stringstream list(v);
        for (std::string sig; std::getline(list, sig, ',');) o.wanted.insert(Lower(sig));
      }
    } else if (a == "--error" && value(v)) {
      o.error = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (a == "--refuse") {
      o.refuse = true;
    } else if (a == "--stall" && value(v)) {
      o.stall_query = v == "query" || v == "all";
      o.stall_upload = v == "upload" || v == "all";
      if (!o.stall_query && !o.stall_upload) return false;
    } else if (a == "--redirect" && value(v)) {
      o.redirect = v;
    } else if (a == "--redirect-code" && value(v)) {
      o.redirect_code = std::atoi(v.c_str());
    } else if (a == "--answer-size" && value(v)) {
      o.answer_size = static_cast<size_t>(std::strtoull(v.c_str(), nullptr, 10));
    } else {
      return false;
    }
  }
  return !o.store.empty();
}

class CrashServer {
 public:
  explicit CrashServer(Options o) : o_(std::move(o)) {}

  void Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.matches[2];
    if (req.matches[1] != "5" || (command != "1" && command != "2")) {
      res.status = 404;
      return;
    }
    if (o_.refuse) {
      res.status = 503;
      return;
    }
    if (!o_.redirect.empty()) {
      res.status = o_.redirect_code;
      res.set_header("Location", o_.redirect + "/5/" + command);
      return;
    }
    const bool query = command == "1";
    if ((query && o_.stall_query) || (!query && o_.stall_upload)) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopping_; });
      res.status = 503;
      return;
    }
    std::string signature;
    if (query ? !StoreQuery(req.body, signature) : !StoreUpload(req.body, signature)) {
      res.status = 400;
      return;
    }
    CrashResponse answer;
    answer.set_result(o_.want_all || o_.wanted.count(Lower(signature)) ? 1 : 0);
    answer.set_error(o_.error);
    res.set_content(PadTo(answer.SerializeAsString(), o_.answer_size), "application/x-protobuf");
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
  }

 private:
  bool StoreQuery(const std::string& body, std::string& signature) {
    CrashQuery q;
    if (!q.ParsePartialFromString(body) || !q.IsInitialized()) return false;
    signature = q.signature();
    std::lock_guard<std::mutex> lock(mutex_);
    std::ofstream(o_.store / "queries.log", std::ios::app) << signature << "\n";
    return true;
  }

  bool StoreUpload(const std::string& body, std::string& signature) {
    CrashUpload u;
    if (!u.ParsePartialFromString(body) || !u.IsInitialized()) return false;
    signature = u.signature();
    // The signature names a folder: only hexadecimal digits and letters pass.
    std::string safe;
    for (const char c : signature) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::lock_guard<std::mutex> lock(mutex_);
    const fs::path folder = o_.store / (std::to_string(++uploads_) + "-" + safe.substr(0, 64));
    fs::create_directories(folder);
    const nlohmann::json fields = {{"signature", signature}, {"app_name", u.app_name()}, {"module", u.module()},
                                   {"address", u.address()}};
    std::ofstream(folder / "fields.json") << fields.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    std::ofstream(folder / "report.zip", std::ios::binary) << u.report_zip();
    std::ofstream(folder / "dump.zip", std::ios::binary) << u.dump_zip();
    return true;
  }

  const Options o_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int uploads_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  std::error_code ec;
  fs::create_directories(options.store, ec);

  // The signals are taken by sigwait below, in no thread's handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  CrashServer crash_server(options);
  httplib::Server http;
  http.set_payload_max_length(256u << 20);
  http.Post(R"(.*/(\d+)/(\d+))",
            [&](const httplib::Request& req, httplib::Response& res) { crash_server.Handle(req, res); });

  const int port = options.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                     : (http.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) {
    std::cerr << "qvcrashserver: cannot listen on 127.0.0.1\n";
    return 1;
  }
  if (!options.port_file.empty()) {
    const fs::path tmp = options.port_file.string() + ".tmp";
    std::ofstream(tmp) << port << "\n";
    fs::rename(tmp, options.port_file, ec);
  }
  std::cout << port << std::endl;

  std::thread listener([&] { http.listen_after_bind(); });
  int sig = 0;
  sigwait(&stop_signals, &sig);
  crash_server.Stop();
  http.stop();
  listener.join();
  return 0;
}
