// Runs a program in a child process whose address space is bounded
// (RLIMIT_AS): how the tests show that a program keeps its memory bounded
// whatever its input. The child exits 3 when the limit could not be set and
// 4 when the program could not be started.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qvtest {

struct AddressLimit {
  rlim_t bytes = 0;
  // One malloc arena: the limit then measures what the program holds rather
  // than the address space glibc reserves for each thread.
  bool one_malloc_arena = false;
};

// `argv[0]` is the program's path. The child's wait status, or -1 when no
// child could be made.
inline int RunUnderAddressLimit(const AddressLimit& limit, const std::vector<std::string>& argv) {
  // Built before the fork: the child only sets the limit and starts the program.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (limit.one_malloc_arena) setenv("MALLOC_ARENA_MAX", "1", 1);
    rlimit bound{};
    getrlimit(RLIMIT_AS, &bound);
    bound.rlim_cur = limit.bytes;
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    execv(args[0], args.data());
    _exit(4);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

}  // namespace qvtest
