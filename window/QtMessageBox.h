// The ownerless message box of a failed image-list load, shown as a real Qt
// dialog.
#pragma once

#include "MessageBox.h"

namespace tessaro {

// Shows the box described by `request` with no owner window. Like a box owned
// by no window, it leaves the main window usable: events keep being handled
// while it is open, and the call returns when it is closed. A box closed
// because the program is ending answers Cancel.
TMessageResult ShowQtMessageBox(const TMessageBoxRequest& request);

// Installs ShowQtMessageBox as the library's message box hook.
void InstallQtMessageBox();

}  // namespace tessaro
