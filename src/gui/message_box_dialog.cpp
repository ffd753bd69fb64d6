#include "gui/message_box_dialog.h"

#include "base/message_box.h"
#include "gui/pictures/pictures.h"

#include <QMessageBox>
#include <QPointer>

namespace quillon {
namespace {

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

void showDialog(QWidget* owner, const QString& text, BoxIcon icon)
{
    auto* box = new QMessageBox(toQt(icon), QString::fromLatin1(ProgramTitle), text,
                                QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText); // replies and file contents are data, never markup
    box->setWindowIcon(windowIconPicture());
    box->open();
}

} // namespace

void installMessageBoxDialogs(QWidget* owner)
{
    setMessageBoxPresenter([owner = QPointer<QWidget>(owner)](const QString& text, BoxIcon icon) {
        showDialog(owner, text, icon);
    });
}

} // namespace quillon
