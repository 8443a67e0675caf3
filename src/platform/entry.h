// The program entry. The platform's own entry point (main, or wWinMain on
// Windows) collects the command line as UTF-16 texts and calls QvMain,
// which each program defines.
#pragma once

#include <string>
#include <vector>

int QvMain(const std::vector<std::u16string>& args);
