// The simulated process image behind platform::RemoteProcess, and the
// simulated system around it (opening processes, events, starting programs).
//
// On POSIX the reporter's "/buginfo:" values name an image: the process id
// selects the file "<pid>.json" (format in process_image.h) in the image
// folder, "processes" below the emulated environment's root; a process handle
// value must be 0 or one of the image's "process_handles", the event value
// one of its "events". What happens to the simulated process is appended to
// "<pid>.log" in the same folder, one line each: "signal <event value>"
// when its event is signalled and "start <command line>" when the reporter
// starts a program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "crashreport/process_image.h"
#include "platform/remote_process.h"

class SimulatedProcess : public platform::RemoteProcess {
 public:
  struct DumpCall {
    std::u16string path;
    uint32_t process_id = 0;
    uint32_t type = 0;
    platform::MiniDumpException exception;
    uint32_t result = 0;
  };

  explicit SimulatedProcess(std::shared_ptr<ProcessImage> image) : image_(std::move(image)) {}

  size_t ReadMemory(uint32_t address, void* buffer, size_t size) override;
  bool WriteMemory(uint32_t address, const void* data, size_t size) override;
  std::optional<platform::RemoteRegion> QueryRegion(uint32_t address) override;
  std::optional<uint32_t> ThreadSelectorBase(uint32_t thread_id, uint16_t selector) override;
  uint32_t ProcessId() override { return image_->process_id; }
  std::u16string ExecutablePath() override { return image_->executable; }
  std::u16string ModuleFileName(uint32_t base) override;
  bool SymInitialize() override;
  void SymCleanup() override;
  std::optional<platform::RemoteModule> SymModuleAt(uint32_t address) override;
  bool SymLoadModule(const std::u16string& file, uint32_t base) override;
  std::optional<platform::RemoteSymbol> SymbolAt(uint32_t address) override;
  std::optional<platform::RemoteSourceLine> SourceLineAt(uint32_t address) override;
  platform::GuiObjectCounts GuiObjects() override { return image_->gui_objects; }
  std::vector<platform::RemoteWindow> TopLevelWindows() override;
  std::vector<platform::RemoteWindow> DescendantWindows(uint64_t window) override;
  bool CanWriteMiniDumps() override { return image_->minidump_available; }
  std::unique_ptr<platform::MiniDumpFile> CreateMiniDumpFile(const std::u16string& path) override;
  uint32_t WriteMiniDump(platform::MiniDumpFile& file, uint32_t process_id, uint32_t type,
                         const platform::MiniDumpException& exception) override;

  ProcessImage& image() { return *image_; }
  // Every MiniDumpWriteDump call, in order.
  const std::vector<DumpCall>& dump_calls() const { return dump_calls_; }

 private:
  const ProcessImage::Symbol* FindSymbol(uint32_t address) const;

  std::shared_ptr<ProcessImage> image_;
  std::set<uint32_t> loaded_modules_;  // bases the symbol handler has loaded
  size_t dump_results_used_ = 0;
  std::vector<DumpCall> dump_calls_;
};

class SimulatedProcessSystem : public platform::RemoteProcessSystem {
 public:
  // `folder`: where image files and logs live; empty for in-memory images only.
  explicit SimulatedProcessSystem(std::u16string folder) : folder_(std::move(folder)) {}

  // An image served for its process id instead of a file.
  void AddImage(std::shared_ptr<ProcessImage> image);

  std::unique_ptr<platform::RemoteProcess> OpenProcess(uint64_t handle_value, uint32_t process_id) override;
  std::unique_ptr<platform::CrashEvent> DuplicateEvent(platform::RemoteProcess& process,
                                                       uint64_t event_value) override;
  bool StartProgram(const std::u16string& command_line) override;

  // What happened, for callers that watch (tests, tools).
  int signals() const;
  // From any thread: waits until the event of a process was signalled, at
  // most `limit`; true when it was.
  bool WaitForSignal(std::chrono::milliseconds limit) const;
  const std::vector<std::u16string>& started() const { return started_; }
  // The last process opened (owned by the caller of OpenProcess).
  SimulatedProcess* last_opened() const { return last_opened_; }

  // The image folder of the POSIX build.
  static std::u16string DefaultFolder();

 private:
  friend class SimulatedEvent;
  void Log(uint32_t process_id, const std::string& line);

  std::u16string folder_;
  std::map<uint32_t, std::shared_ptr<ProcessImage>> images_;
  uint32_t last_process_id_ = 0;
  SimulatedProcess* last_opened_ = nullptr;
  mutable std::mutex signal_mutex_;
  mutable std::condition_variable signalled_;
  int signals_ = 0;  // guarded by signal_mutex_
  std::vector<std::u16string> started_;
};
