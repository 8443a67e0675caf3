#include "platform/entry.h"

// The crash reporter reads no command line yet.
int QvMain(const std::vector<std::u16string>& /*args*/) { return 0; }
