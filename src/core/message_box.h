#pragma once
// Every message box of the program goes through here.

#include <QString>

#include <functional>

namespace quillon {

// The caption of every box and of the main window.
inline constexpr char ProgramTitle[] = "Orvanta Quillon Control";

enum class BoxIcon { None, Information, Error };

// A modal box with an OK button only, the program's title as caption and `text` as plain text.
// Returns when the user has pressed OK.
void showMessageBox(const QString& text, BoxIcon icon);

// Tests answer boxes ahead of time: while a hook is set, a box calls it instead of showing, so no
// test blocks on a modal. An empty hook restores the real boxes.
using MessageBoxHook = std::function<void(const QString& text, BoxIcon icon)>;
void setMessageBoxHook(MessageBoxHook hook);

} // namespace quillon
