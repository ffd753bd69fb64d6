#pragma once
// The program's message boxes as real dialogs.

class QWidget;

namespace quillon {

// Makes every box the core asks for a QMessageBox shown with open(): modal to `owner` (the main
// window) but not a nested event loop, so the tray menu, Exit and the close signals go on
// working while a box waits for its OK, and the code that asked for the box goes on at once.
// Without an owner each box stands on its own.
void installMessageBoxDialogs(QWidget* owner = nullptr);

} // namespace quillon
