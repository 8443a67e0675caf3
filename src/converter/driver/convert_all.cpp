#include "converter/driver/convert_all.h"

namespace driver {

int ConvertAll() { return 1; }

void EnumerateUserFolders(const std::u16string& /*folder*/, std::vector<std::u16string>& /*list*/) {}

}  // namespace driver
