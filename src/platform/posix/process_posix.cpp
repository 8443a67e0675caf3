/*
 * Starts programs and ends processes. StartProgramDetached finds the file through FindProgram,
 * forks twice and learns over a pipe whether the exec worked; the program then runs on with no
 * handle to it. ChildProcess::Start spawns a resolved path directly and returns a
 * PosixChildProcess, which owns the pid and kills and reaps the child when destroyed.
 */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/environment_posix.h"
#include "platform/process.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

// Windows tools the system starts, and the programs of ours that stand in
// for them on POSIX.
struct StandIn {
  const char16_t* windows_name;
  const char* posix_name;
};
constexpr StandIn kStandIns[] = {
    {u"robocopy.exe", "qvrobocopy"},
};

// The regular-file test matters because a directory with search permission also passes X_OK.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file to run for `program`; empty when there is none.
std::string FindProgram(const std::u16string& program) {
  if (program.empty()) return {};
  // A name with a separator is a path: it is resolved and never looked for in PATH.
  if (program.find(u'/') != std::u16string::npos || program.find(u'\\') != std::u16string::npos) {
    const std::string path = posix::Resolve(program).string();
    return IsExecutableFile(path) ? path : std::string();
  }
  std::vector<std::string> names;
  for (const auto& s : kStandIns) {
    if (text::EqualsNoCase(program, s.windows_name)) names.emplace_back(s.posix_name);
  }
  names.push_back(text::ToUtf8(program));
  std::vector<std::string> folders;
  const std::u16string own = CurrentExecutableDirectory();
  if (!own.empty()) folders.push_back(text::ToUtf8(own));
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    // "/bin::/usr/bin" gives /bin and /usr/bin; the empty entry between the colons is skipped.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& folder : folders) {
    for (const auto& name : names) {
      const std::string candidate = folder + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
  }
  return {};
}

// Moves a descriptor to 3 or above, keeping close-on-exec (so that it never
// lands on a standard stream of a child).
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  // The old descriptor is closed even when this fails, so on -1 the caller has nothing left to
  // close.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void WriteErrno(int fd, int error) {
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
}

// pid_ is above 0 while the child is not reaped. Wait sets it to 0, so a later Kill cannot hit
// another process given the same pid, and a second Wait returns the kept exit code.
class PosixChildProcess final : public ChildProcess {
 public:
  explicit PosixChildProcess(pid_t pid) : pid_(pid) {}
  ~PosixChildProcess() override {
    if (pid_ > 0) {
      Kill();
      Wait();
    }
  }
  bool Kill() override { return pid_ > 0 && ::kill(pid_, SIGKILL) == 0; }
  int Wait() override {
    if (pid_ <= 0) return exit_code_;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = 0;
    // A child ended by a signal has no exit code and gives -1, as does a failed waitpid.
    exit_code_ = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }

 private:
  pid_t pid_;
  int exit_code_ = -1;
};

}  // namespace

// _exit runs no destructors or atexit handlers and flushes no stdio buffers, hence the flush
// first.
void TerminateCurrentProcess(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

std::u16string CurrentExecutableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return posix::FromNative(exe.parent_path());
}

std::u16string SystemProgramPath(const std::u16string& name) { return name; }

bool StartProgramDetached(const std::u16string& program, const std::u16string& parameters) {
  const std::string path = FindProgram(program);
  if (path.empty()) return false;

  // Everything the children need is prepared before forking: between fork
  // and exec only async-signal-safe calls are allowed.
  std::vector<std::string> args;
  args.push_back(path);
  for (const auto& a : SplitCommandLine(parameters)) args.push_back(text::ToUtf8(a));
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) without a word.
  rlimit files{};
  // Bound for the loop that closes descriptors one by one: the soft limit, at most 1,048,576, or
  // 65,536 when it is unlimited or unknown.
  const int max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                         : 1 << 16;

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  // If a standard stream was closed, the pipe may have got 0, 1 or 2, and the dup2 calls onto
  // those numbers would destroy it.
  const int read_fd = AboveStandardStreams(pipe_fds[0]);
  const int write_fd = AboveStandardStreams(pipe_fds[1]);
  if (read_fd < 0 || write_fd < 0) {
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
    return false;
  }

  const pid_t child = ::fork();
  if (child < 0) {
    ::close(read_fd);
    ::close(write_fd);
    return false;
  }
  if (child == 0) {
    // Detach: a new session, and a grandchild that init adopts once the
    // middle process ends, so the program outlives this one.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      WriteErrno(write_fd, errno);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);

    // The signal mask survives exec; without this the program would start with the signals blocked
    // that the calling thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // No window: the standard streams go nowhere.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    // Nothing else of this process (databases, logs) is handed on.
    int report_fd = write_fd;
    // With the pipe at 3, everything from 4 up can be closed in one sweep. dup2 clears
    // close-on-exec, so it is set again below; otherwise a successful exec would leave the pipe
    // open and the parent waiting.
    if (report_fd != 3) {
      ::dup2(report_fd, 3);
      report_fd = 3;
    }
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    // Kernels without close_range fail this call, and the loop does the work instead.
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
      for (int fd = 4; fd < max_fd; ++fd) ::close(fd);
    }
    ::execv(argv[0], argv.data());
    WriteErrno(report_fd, errno);
    ::_exit(127);
  }

  ::close(write_fd);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child, &status, 0);
  } while (r < 0 && errno == EINTR);
  int error = 0;
  ssize_t n;
  do {
    // Waits until the exec succeeds (end of file, n is 0) or an errno arrives (n is 4). End of
    // file can come only because the parent closed its own write end first.
    n = ::read(read_fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(read_fd);
  return r == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::u16string& program,
                                                  const std::vector<std::u16string>& args) {
  std::vector<std::string> items;
  items.push_back(posix::Resolve(program).string());
  for (const auto& a : args) items.push_back(text::ToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : items) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
  return std::make_unique<PosixChildProcess>(pid);
}

}  // namespace platform
