// The program's own message boxes: modal, the program's caption and icon, the text shown as it
// is (never as markup), the right symbol, and showMessageBox returns once OK is pressed.
#include "core/message_box.h"
#include "gui/message_box_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace quillon {
namespace {

struct SeenBox
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon symbol = QMessageBox::NoIcon;
    bool hasWindowIcon = false;
    bool modal = false;
};

// Shows a box through the installed dialogs and presses its OK button once it is up.
std::optional<SeenBox> showAndPressOk(const QString& text, BoxIcon icon)
{
    std::optional<SeenBox> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&seen, &poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen = SeenBox{.title = box->windowTitle(),
                       .text = box->text(),
                       .format = box->textFormat(),
                       .symbol = box->icon(),
                       .hasWindowIcon = !box->windowIcon().isNull(),
                       .modal = box->isModal()};
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    installMessageBoxDialogs();
    showMessageBox(text, icon);
    setMessageBoxPresenter({});
    return seen;
}

TEST(MessageBoxDialog, ShowsTheProgramsCaptionIconAndPlainText)
{
    const struct
    {
        BoxIcon icon;
        QMessageBox::Icon symbol;
    } cases[] = {
        {BoxIcon::None, QMessageBox::NoIcon},
        {BoxIcon::Information, QMessageBox::Information},
        {BoxIcon::Error, QMessageBox::Critical},
    };
    const QString markup = QStringLiteral("<b>not bold</b> & <a href=\"x\">no link</a>");
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.icon));
        const std::optional<SeenBox> seen = showAndPressOk(markup, c.icon);
        ASSERT_TRUE(seen) << "no box came up";
        EXPECT_EQ(seen->title, QString::fromLatin1(ProgramTitle));
        EXPECT_EQ(seen->text, markup);
        EXPECT_EQ(seen->format, Qt::PlainText);
        EXPECT_EQ(seen->symbol, c.symbol);
        // No application-wide icon is set: the box must carry the program's own.
        EXPECT_TRUE(seen->hasWindowIcon);
        EXPECT_TRUE(seen->modal);
    }
}

} // namespace
} // namespace quillon
