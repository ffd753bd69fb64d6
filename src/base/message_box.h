#pragma once
// Every message box of the program goes through here. The core asks for a box; whoever shows
// windows (the program's dialogs, or a test's recorder) decides how it appears.

#include <QString>

#include <functional>

namespace quillon {

// The caption of every box and of the main window.
inline constexpr char ProgramTitle[] = "Orvanta Quillon Control";

enum class BoxIcon { None, Information, Error };

// What a box is about. At most one box of each kind but Other is up at a time: a new one of the
// same kind replaces the text of the one still waiting for its OK, so a bot that fails again
// and again never stacks boxes.
enum class BoxKind { Other, FetchFailed, SendResult, StartFailed };

// A modal box with an OK button only, the program's title as caption and `text` as plain text.
// Returns at once: the box waits for its OK on its own. Without a presenter the box is dropped.
void showMessageBox(const QString& text, BoxIcon icon, BoxKind kind = BoxKind::Other);

// Who shows the boxes: the program installs its dialogs at start; tests install a recorder so
// that no test blocks on a modal. An empty presenter drops every box.
using MessageBoxPresenter = std::function<void(const QString& text, BoxIcon icon, BoxKind kind)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace quillon
