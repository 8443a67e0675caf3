#include <unistd.h>

#include "platform/process.h"
#include "platform/program_setup.h"
#include "platform/text.h"

namespace platform {

void SetUpDialogProgram() {
  const std::u16string folder = CurrentExecutableDirectory();
  if (!folder.empty() && ::chdir(text::ToUtf8(folder).c_str()) != 0) {
    // Staying in the inherited folder is harmless here: nothing is loaded from it.
  }
}

void TearDownDialogProgram() {}

}  // namespace platform
