#include "gui/message_box_dialog.h"

#include "core/message_box.h"
#include "gui/pictures/pictures.h"

#include <QMessageBox>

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

void showDialog(const QString& text, BoxIcon icon)
{
    QMessageBox box(toQt(icon), QString::fromLatin1(ProgramTitle), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // replies and file contents are data, never markup
    box.setWindowIcon(windowIconPicture());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void installMessageBoxDialogs()
{
    setMessageBoxPresenter(showDialog);
}

} // namespace quillon
