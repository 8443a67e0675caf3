// A structural reader of minidump files (MDMP), independent of the writer:
// it follows the header, the stream directory and every descriptor, and
// says what does not hold together: a location outside the file, a stream
// too short for what it claims, memory ranges that overlap, a thread's stack
// that is not the memory list's copy of those bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crashtest {

struct MinidumpThread {
  uint32_t id = 0;
  uint32_t eip = 0, esp = 0;  // from its context in the thread list
  uint64_t stack_start = 0;
  uint32_t stack_size = 0;
  uint32_t stack_rva = 0;
};

struct MinidumpRange {
  uint64_t start = 0;
  uint32_t size = 0;
  uint32_t rva = 0;
};

struct MinidumpFacts {
  // Empty when the file holds together.
  std::vector<std::string> errors;
  std::vector<uint32_t> stream_types;  // in directory order
  std::vector<MinidumpThread> threads;
  std::vector<MinidumpRange> memory;  // in file order
  std::vector<std::u16string> modules;
  bool has_exception = false;
  uint32_t exception_thread = 0;
  uint32_t exception_code = 0;
  uint32_t exception_eip = 0;  // from the exception stream's context
};

MinidumpFacts ReadMinidump(const std::string& file);

}  // namespace crashtest
