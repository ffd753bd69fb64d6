#pragma once
// The program's message boxes as real dialogs.

namespace quillon {

// Makes every box the core asks for a modal QMessageBox (no parent: the main window is often
// hidden, and the box must show on its own).
void installMessageBoxDialogs();

} // namespace quillon
