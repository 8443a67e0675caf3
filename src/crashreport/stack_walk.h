// The reporter's own x86 stack walker over a remote process: frame-pointer
// chains while they hold, scanning the stack for return addresses once they
// break. Every value it reads comes from the crashed process; the walk is
// bounded in steps and each scan in bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "crashreport/crash_record.h"
#include "platform/remote_process.h"

// The walker's state between steps (the debug-help STACKFRAME shape, flat
// 32-bit addresses).
struct StackWalkState {
  uint32_t program_counter = 0;
  uint32_t return_address = 0;
  uint32_t frame = 0;
  uint32_t stack = 0;
  std::array<uint32_t, 4> params{};
  uint32_t virtual_frame = 0;           // non-zero once the first step ran
  std::array<uint32_t, 3> reserved{};   // reserved[0]: scan mode
  bool scan_mode() const { return reserved[0] != 0; }
};

inline constexpr int kMaxStackFrames = 50;
inline constexpr int kSignatureFrames = 13;
// One scan covers at most this much stack (a thread's default reservation).
inline constexpr uint32_t kMaxScanBytes = 1u << 20;

// True when the n bytes are exactly one x86 CALL instruction of length n.
bool IsCallBefore(size_t n, const uint8_t* bytes);

// The first position a (4-byte aligned, from `start`) whose word at a + 4
// looks like a return address: inside an allocation, preceded by a CALL.
// 0 when none is found before `end`.
uint32_t ScanForReturnAddress(uint32_t start, uint32_t end, platform::RemoteProcess& process);

// The base of the module holding `address`, loading its symbols when the
// symbol handler does not know it yet; 0 when the address is not allocated.
uint32_t EnsureModuleLoaded(platform::RemoteProcess& process, uint32_t address);

// One step; false when no further frame results.
bool StackWalkStep(uint32_t thread_id, const X86Context& context, StackWalkState& state,
                   platform::RemoteProcess& process);

// One call-stack line (ending in CR LF) and one signature piece.
void FormatFrame(platform::RemoteProcess& process, uint32_t address, uint32_t frame,
                 const std::array<uint32_t, 4>& params, std::string& line, std::string& piece);

// Lower-cases a signature piece and cuts it to its module name and ";",
// except for the modules whose offsets stay in the signature.
std::string ProcessSignaturePiece(const std::string& piece);

// Walks the crashed thread's stack (at most kMaxStackFrames frames),
// appending one line per frame to `call_stack` and the pieces of the first
// kSignatureFrames frames to `signature`.
void WalkStack(platform::RemoteProcess& process, const CrashRecord& record, std::string& call_stack,
               std::string& signature);
