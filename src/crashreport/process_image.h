// A simulated 32-bit Windows process: what the crash reporter reads of a
// crashed process, held in memory. Tests build images in code; the POSIX
// build of the reporter loads them from files.
//
// File format (JSON, UTF-8). Numbers are JSON numbers or texts ("0x1F",
// "31"); byte strings are texts of hexadecimal digits. Every member is
// optional unless marked.
//
//   {
//     "process_id": 4242,                          (required)
//     "executable": "C:\\...\\browser.exe",        GetModuleFileNameEx
//     "regions": [ { "base": "0x00400000",         (required) start address
//                    "size": "0x1000",             default: length of "bytes"
//                    "allocation_base": "0x00400000",  default: base
//                    "bytes": "4D5A90...",         content; the rest is zero
//                    "readable": true, "writable": true } ],
//     "threads": [ { "id": 7, "fs_base": "0x7FFDE000",
//                    "context": "..." } ],         716 bytes of x86 CONTEXT
//     "modules": [ { "base": ..., "size": ..., "path": "C:\\...\\x.dll",
//                    "loadable": true,             the symbol handler can load it
//                    "timestamp": 0, "file_version": "0x0008000200640C5D",
//                    "symbols": [ { "name": "f", "address": ..., "size": ...,
//                                   "file": "f.cpp", "line": 12 } ] } ],
//     "windows": [ { "handle": ..., "parent": 0, "process_id": ...,
//                    "class": "Tramview.exe", "class_readable": true } ],
//     "gui_objects": { "gdi": 0, "gdi_peak": 0, "user": 0, "user_peak": 0 },
//     "events": [ "0x44" ],            event handle values of the process
//     "process_handles": [ "0x88" ],   handle values to it valid in the reporter
//     "minidump": { "available": true,
//                   "errors": [ "0x80070057", 0 ] }  results of successive
//                                      MiniDumpWriteDump calls; later ones succeed
//   }
//
// Everything in a file is untrusted: the loader rejects images beyond the
// limits below, overlapping regions and malformed members.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crashreport/crash_record.h"
#include "platform/remote_process.h"

class ProcessImage {
 public:
  static constexpr uint64_t kMaxMemoryBytes = 64u << 20;
  static constexpr size_t kMaxRegions = 4096;
  static constexpr size_t kMaxThreads = 1024;
  static constexpr size_t kMaxModules = 1024;
  static constexpr size_t kMaxSymbols = 1u << 16;
  static constexpr size_t kMaxWindows = 4096;
  static constexpr size_t kMaxFileSize = 256u << 20;

  struct Region {
    uint32_t base = 0;
    uint32_t allocation_base = 0;
    std::string bytes;  // size of the region
    bool readable = true;
    bool writable = true;
  };
  struct Thread {
    uint32_t id = 0;
    uint32_t fs_base = 0;
    X86Context context;
  };
  struct Symbol {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;  // 0: up to the next symbol
    std::string file;
    uint32_t line = 0;
  };
  struct Module {
    uint32_t base = 0;
    uint32_t size = 0;
    std::u16string path;
    bool loadable = true;
    uint32_t timestamp = 0;
    uint64_t file_version = 0;
    std::vector<Symbol> symbols;
  };

  uint32_t process_id = 0;
  std::u16string executable;
  std::vector<Thread> threads;
  std::vector<Module> modules;
  std::vector<platform::RemoteWindow> windows;
  platform::GuiObjectCounts gui_objects;
  std::vector<uint64_t> events;
  std::vector<uint64_t> process_handles;
  bool minidump_available = true;
  std::vector<uint32_t> minidump_errors;

  // Nullopt (with a reason in `error`) when the text is no valid image.
  static std::optional<ProcessImage> FromJson(std::string_view json, std::string* error = nullptr);

  // The image in the file format above; FromJson(ToJson()) gives it back.
  std::string ToJson() const;

  // Adds a region; false when it is empty, wraps around the address space,
  // overlaps another one or passes the memory limit.
  bool AddRegion(uint32_t base, std::string bytes, uint32_t allocation_base = 0, bool readable = true,
                 bool writable = true);
  const std::map<uint32_t, Region>& regions() const { return regions_; }
  const Region* RegionAt(uint32_t address) const;

  // Copies the readable prefix of [address, address + size) across adjacent
  // regions; returns its length.
  size_t Read(uint32_t address, void* buffer, size_t size) const;
  // Writes all or nothing.
  bool Write(uint32_t address, const void* data, size_t size);
  bool Write32(uint32_t address, uint32_t value);
  // Writes into any region, whatever its protection (for building images,
  // as a loader lays code down); all or nothing.
  bool Poke(uint32_t address, std::string_view bytes);
  std::optional<uint32_t> Read32(uint32_t address) const;

  const Module* ModuleAt(uint32_t address) const;
  const Thread* FindThread(uint32_t id) const;

 private:
  bool WriteChecked(uint32_t address, const void* data, size_t size, bool honour_protection);

  std::map<uint32_t, Region> regions_;
  uint64_t memory_bytes_ = 0;
};
