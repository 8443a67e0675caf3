// Process start-up of the GUI programs that show dialogs (the crash
// reporter): no library search in the current folder, the program's own
// folder as the current folder, the common controls and OLE (drag and drop)
// ready on the calling thread. TearDown undoes what needs undoing.
#pragma once

namespace platform {

void SetUpDialogProgram();
void TearDownDialogProgram();

}  // namespace platform
