#include "core/message_box.h"

#include <QMessageBox>

namespace quillon {
namespace {

MessageBoxHook& hook()
{
    static MessageBoxHook instance;
    return instance;
}

QMessageBox::Icon toQt(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void showMessageBox(const QString& text, BoxIcon icon)
{
    if (hook()) {
        hook()(text, icon);
        return;
    }
    // No parent: the main window is often hidden, and the box must show on its own.
    QMessageBox box(toQt(icon), QString::fromLatin1(ProgramTitle), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // replies and file contents are data, never markup
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void setMessageBoxHook(MessageBoxHook newHook)
{
    hook() = std::move(newHook);
}

} // namespace quillon
