#include <sys/stat.h>

#include "platform/entry.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  // What the programs create (the databases too, which SQLite makes itself)
  // is their user's alone, as a Windows profile is.
  ::umask(077);
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(text::FromUtf8(argv[i]));
  return QvMain(args);
}
