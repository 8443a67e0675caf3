// qvrobocopy: the POSIX stand-in for robocopy.exe (see robocopy_job.h).
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "robocopy_job.h"

// Turns the command line into a job, waits for its run hours if it has any, copies, then reports
// problems on stderr and the counts on stdout.
int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(text::FromUtf8(argv[i]));
  std::u16string error;
  const auto job = qvrobocopy::ParseArguments(args, error);
  if (!job) {
    std::cerr << "ERROR : " << text::ToUtf8(error) << "\n";
    return 16;
  }
  const qvrobocopy::Clock clock = qvrobocopy::SystemClock();
  std::function<bool()> keep_going;
  if (job->run_hours) {
    qvrobocopy::WaitForRunHours(*job->run_hours, clock);
    // CopyFiles asks this before each entry, so a window that closes midway ends the copy; without
    // run hours keep_going stays empty and is not asked.
    keep_going = [&] { return job->run_hours->Contains(clock.minute_of_day()); };
  }
  const auto result = qvrobocopy::CopyFiles(*job, keep_going);
  if (result.source_missing) std::cerr << "ERROR : source folder not found: " << text::ToUtf8(job->source) << "\n";
  if (result.destination_inside_source) {
    std::cerr << "ERROR : the destination lies in the source: " << text::ToUtf8(job->destination) << "\n";
  }
  if (result.stopped) std::cerr << "ERROR : the run hours ended before the copy was complete\n";
  std::cout << "Files copied: " << result.copied << ", failed: " << result.failed << "\n";
  // Failures outweigh copies: 3 copied and 1 failed gives 8, not 1.
  return qvrobocopy::ExitCode(result);
}
