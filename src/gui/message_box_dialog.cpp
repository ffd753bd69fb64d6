#include "gui/message_box_dialog.h"

#include "base/message_box.h"
#include "gui/pictures/pictures.h"

#include <QMessageBox>
#include <QPointer>

#include <map>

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

// The boxes of each kind still waiting for their OK (Other is never looked up).
std::map<BoxKind, QPointer<QMessageBox>>& openBoxes()
{
    static std::map<BoxKind, QPointer<QMessageBox>> boxes;
    return boxes;
}

void showDialog(QWidget* owner, const QString& text, BoxIcon icon, BoxKind kind)
{
    if (kind != BoxKind::Other) {
        // A box closed by its OK lingers until its deletion: only one still up counts.
        if (QMessageBox* open = openBoxes()[kind]; open && open->isVisible()) {
            // The same trouble again: the box already up says the latest, nothing stacks.
            open->setIcon(toQt(icon));
            open->setText(text);
            return;
        }
    }
    auto* box = new QMessageBox(toQt(icon), QString::fromLatin1(ProgramTitle), text,
                                QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText); // replies and file contents are data, never markup
    box->setWindowIcon(windowIconPicture());
    if (kind != BoxKind::Other)
        openBoxes()[kind] = box;
    box->open();
}

} // namespace

void installMessageBoxDialogs(QWidget* owner)
{
    setMessageBoxPresenter([owner = QPointer<QWidget>(owner)](const QString& text, BoxIcon icon,
                                                              BoxKind kind) {
        showDialog(owner, text, icon, kind);
    });
}

} // namespace quillon
