/*
 * Plays the crashed process and the system around it from a ProcessImage, so the reporter can run
 * without a real crash. The system finds an image by process id, among those it holds or in a JSON
 * file, and opens processes that share it; an event can be obtained only for an id whose image is
 * held. Symbol lookups answer only for modules loaded beforehand. Signals are counted under a
 * mutex for waiting threads, and signals and program starts are logged when a folder is set.
 */
#include "crashreport/simulated_process.h"

#include <algorithm>
#include <cstdio>

#include "crashreport/minidump_file.h"
#include "platform/file_system.h"
#include "platform/os_version.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

// Windows' own values for region state and page protection, as VirtualQueryEx reports them.
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemFree = 0x10000;
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;

// A created dump file: the path the dump is written to.
class SimulatedDumpFile : public platform::MiniDumpFile {
 public:
  explicit SimulatedDumpFile(std::u16string file) : path(std::move(file)) {}
  std::u16string path;
};

}  // namespace

size_t SimulatedProcess::ReadMemory(uint32_t address, void* buffer, size_t size) {
  return image_->Read(address, buffer, size);
}

bool SimulatedProcess::WriteMemory(uint32_t address, const void* data, size_t size) {
  return image_->Write(address, data, size);
}

std::optional<platform::RemoteRegion> SimulatedProcess::QueryRegion(uint32_t address) {
  platform::RemoteRegion out;
  if (const ProcessImage::Region* r = image_->RegionAt(address)) {
    out.base = r->base;
    out.allocation_base = r->allocation_base;
    out.size = static_cast<uint32_t>(r->bytes.size());
    out.state = kMemCommit;
    out.protect = !r->readable ? kPageNoAccess : r->writable ? kPageReadWrite : kPageReadOnly;
    return out;
  }
  // Free memory up to the next region.
  out.base = address & ~0xFFFu;
  // The first region starting above the address ends the free range. For 0x12345 with the next
  // region at 0x20000 the answer is base 0x12000, size 0xE000.
  const auto next = image_->regions().upper_bound(address);
  const uint64_t end = next == image_->regions().end() ? 0x100000000ull : next->first;
  // An image without regions, asked at address 0, would have 0x100000000 free bytes, which 32 bits
  // cannot hold; the size is capped one page lower.
  out.size = static_cast<uint32_t>(std::min<uint64_t>(end - out.base, 0xFFFFF000u));
  out.state = kMemFree;
  out.protect = kPageNoAccess;
  return out;
}

std::optional<uint32_t> SimulatedProcess::ThreadSelectorBase(uint32_t thread_id, uint16_t selector) {
  const ProcessImage::Thread* t = image_->FindThread(thread_id);
  if (!t || selector == 0) return std::nullopt;
  return t->fs_base;
}

std::u16string SimulatedProcess::ModuleFileName(uint32_t base) {
  for (const auto& m : image_->modules) {
    if (m.base == base) return m.path;
  }
  return {};
}

bool SimulatedProcess::SymInitialize() {
  loaded_modules_.clear();
  return true;
}

void SimulatedProcess::SymCleanup() { loaded_modules_.clear(); }

std::optional<platform::RemoteModule> SimulatedProcess::SymModuleAt(uint32_t address) {
  const ProcessImage::Module* m = image_->ModuleAt(address);
  if (!m || !loaded_modules_.count(m->base)) return std::nullopt;
  return platform::RemoteModule{m->base, m->size, m->path};
}

bool SimulatedProcess::SymLoadModule(const std::u16string& file, uint32_t base) {
  for (const auto& m : image_->modules) {
    // Base and path must both match an image module marked loadable. Loading one twice succeeds
    // again, as the set holds each base once.
    if (m.base == base && m.loadable && !file.empty() && text::EqualsNoCase(m.path, file)) {
      loaded_modules_.insert(base);
      return true;
    }
  }
  return false;
}

const ProcessImage::Symbol* SimulatedProcess::FindSymbol(uint32_t address) const {
  const ProcessImage::Module* m = image_->ModuleAt(address);
  if (!m || !loaded_modules_.count(m->base)) return nullptr;
  const ProcessImage::Symbol* best = nullptr;
  for (const auto& s : m->symbols) {
    // Keeps the closest symbol at or below the address, whatever the order of the list.
    if (s.address <= address && (!best || s.address > best->address)) best = &s;
  }
  // A symbol of size 0 has no upper end. Otherwise it ends with its size: one at 0x401000 of size
  // 0x20 covers 0x40101F but not 0x401020.
  if (best && best->size != 0 && address - best->address >= best->size) return nullptr;
  return best;
}

std::optional<platform::RemoteSymbol> SimulatedProcess::SymbolAt(uint32_t address) {
  const ProcessImage::Symbol* s = FindSymbol(address);
  if (!s) return std::nullopt;
  return platform::RemoteSymbol{s->name, s->address};
}

std::optional<platform::RemoteSourceLine> SimulatedProcess::SourceLineAt(uint32_t address) {
  const ProcessImage::Symbol* s = FindSymbol(address);
  if (!s || s->file.empty()) return std::nullopt;
  // The line belongs to the symbol, so every address inside it gives the same one.
  return platform::RemoteSourceLine{s->file, s->line};
}

std::vector<platform::RemoteWindow> SimulatedProcess::TopLevelWindows() {
  std::vector<platform::RemoteWindow> out;
  for (const auto& w : image_->windows) {
    if (w.parent == 0) out.push_back(w);
  }
  return out;
}

std::vector<platform::RemoteWindow> SimulatedProcess::DescendantWindows(uint64_t window) {
  // Depth first, children in the image's order. A window is visited once, so
  // parent links that form a loop end the descent.
  std::vector<platform::RemoteWindow> out;
  // The start window counts as seen, so a loop back to it does not list it as its own descendant.
  std::set<uint64_t> seen{window};
  struct Frame {
    uint64_t parent;
    size_t next;
  };
  std::vector<Frame> stack{{window, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    bool descended = false;
    for (; f.next < image_->windows.size(); ++f.next) {
      const auto& w = image_->windows[f.next];
      // Handle 0 is left out because parent 0 marks top-level windows, which would all become its
      // children. The insert is tested last, so only real children are marked as seen.
      if (w.parent == f.parent && w.handle != 0 && seen.insert(w.handle).second) {
        out.push_back(w);
        // Advanced before the push, which may move the stack's storage and leave `f` dangling;
        // nothing touches `f` after it. With A and B under the start window and C under A, the
        // order is A, C, B.
        ++f.next;
        stack.push_back({w.handle, 0});
        descended = true;
        break;
      }
    }
    if (!descended) stack.pop_back();
  }
  return out;
}

std::unique_ptr<platform::MiniDumpFile> SimulatedProcess::CreateMiniDumpFile(const std::u16string& path) {
  // An empty file is written first, so an unusable path shows up here and not at dump time.
  if (!platform::WriteWholeFile(path, {})) return nullptr;
  return std::make_unique<SimulatedDumpFile>(path);
}

uint32_t SimulatedProcess::WriteMiniDump(platform::MiniDumpFile& file, uint32_t process_id, uint32_t type,
                                         const platform::MiniDumpException& exception) {
  auto& target = static_cast<SimulatedDumpFile&>(file);
  DumpCall call{target.path, process_id, type, exception, 0};
  // Each call takes the next prepared result, and 0 once they run out. With {5, 0} the first call
  // returns 5 and leaves the file as it was, and the second writes a dump.
  if (dump_results_used_ < image_->minidump_errors.size()) call.result = image_->minidump_errors[dump_results_used_++];
  if (call.result == 0) {
    const auto os = platform::GetOsVersion();
    const std::string dump = BuildMinidump(*image_, type, exception, os);
    if (!platform::WriteWholeFile(target.path, dump)) call.result = 0x8007001D;  // write fault
  }
  dump_calls_.push_back(call);
  return call.result;
}

// --- the simulated system --------------------------------------------------------------

class SimulatedEvent : public platform::CrashEvent {
 public:
  // Keeps a plain pointer, so the system must outlive the events it hands out.
  SimulatedEvent(SimulatedProcessSystem* system, uint32_t process_id, uint64_t value)
      : system_(system), process_id_(process_id), value_(value) {}
  bool Signal() override {
    {
      const std::lock_guard<std::mutex> lock(system_->signal_mutex_);
      ++system_->signals_;
    }
    // Notified before the log line is appended, so a thread woken in WaitForSignal may not find
    // the line yet.
    system_->signalled_.notify_all();
    char line[40];
    std::snprintf(line, sizeof line, "signal 0x%llx", static_cast<unsigned long long>(value_));
    system_->Log(process_id_, line);
    return true;
  }

 private:
  SimulatedProcessSystem* system_;
  uint32_t process_id_;
  uint64_t value_;
};

int SimulatedProcessSystem::signals() const {
  const std::lock_guard<std::mutex> lock(signal_mutex_);
  return signals_;
}

bool SimulatedProcessSystem::WaitForSignal(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(signal_mutex_);
  // The count is not tied to one process and does not go down, so an earlier signal satisfies the
  // wait at once.
  return signalled_.wait_for(lock, limit, [this] { return signals_ > 0; });
}

void SimulatedProcessSystem::AddImage(std::shared_ptr<ProcessImage> image) {
  const uint32_t pid = image->process_id;
  images_[pid] = std::move(image);
}

std::u16string SimulatedProcessSystem::DefaultFolder() {
  const std::u16string root = platform::EnvironmentRoot();
  return root.empty() ? std::u16string() : root + u"/processes";
}

std::unique_ptr<platform::RemoteProcess> SimulatedProcessSystem::OpenProcess(uint64_t handle_value,
                                                                             uint32_t process_id) {
  auto it = images_.find(process_id);
  if (it == images_.end() && !folder_.empty()) {
    const auto bytes = platform::ReadWholeFile(folder_ + u"\\" + text::FromAscii(std::to_string(process_id)) + u".json");
    if (bytes) {
      auto image = ProcessImage::FromJson(*bytes);
      // The id inside the file must agree with its name. The loaded image is kept, so later
      // openings share it and do not read the file again.
      if (image && image->process_id == process_id) {
        it = images_.emplace(process_id, std::make_shared<ProcessImage>(std::move(*image))).first;
      }
    }
  }
  if (it == images_.end()) return nullptr;
  const auto& handles = it->second->process_handles;
  if (handle_value != 0 && std::find(handles.begin(), handles.end(), handle_value) == handles.end()) return nullptr;
  auto process = std::make_unique<SimulatedProcess>(it->second);
  last_opened_ = process.get();
  last_process_id_ = process_id;
  return process;
}

std::unique_ptr<platform::CrashEvent> SimulatedProcessSystem::DuplicateEvent(platform::RemoteProcess& process,
                                                                             uint64_t event_value) {
  const auto it = images_.find(process.ProcessId());
  if (it == images_.end()) return nullptr;
  const auto& events = it->second->events;
  if (event_value == 0 || std::find(events.begin(), events.end(), event_value) == events.end()) return nullptr;
  return std::make_unique<SimulatedEvent>(this, process.ProcessId(), event_value);
}

bool SimulatedProcessSystem::StartProgram(const std::u16string& command_line) {
  // Nothing is run: the command is recorded, and logged under the process opened last, since the
  // call itself names no process.
  started_.push_back(command_line);
  Log(last_process_id_, "start " + text::ToUtf8(command_line));
  return true;
}

void SimulatedProcessSystem::Log(uint32_t process_id, const std::string& line) {
  // Without a folder no log is written, but the signal count and the recorded commands are still
  // kept.
  if (folder_.empty()) return;
  platform::AppendToFile(folder_ + u"\\" + text::FromAscii(std::to_string(process_id)) + u".log", line + "\n");
}
