// The migration tool's spine: start-up, the command line, the three actions
// and the bounded wait for the workers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace driver {

// The text after the first "=", lower-cased and trimmed; empty without "="
// or when the argument begins with "=".
// With `keep_case` the value is not lower-cased (paths).
std::u16string ParseActionArgument(const std::u16string& argument, bool keep_case = false);

// Registers the two objects and four services the tool uses.
void RegisterComponents();

struct RunOptions {
  // The one bound for all workers together.
  std::chrono::milliseconds wait_bound{10000};
  // The bookmark import from the default browser (auto_import_bookmark).
  std::function<void()> auto_import;
};

// Runs the tool with `args` (args[0] is the program) and returns its exit
// code. Workers still running when the bound passes are let go; the caller
// ends the process right after.
int RunDataConverter(const std::vector<std::u16string>& args, const RunOptions& options = {});

}  // namespace driver
