// The program's own message boxes: modal to the main window, the program's caption and icon, the
// text shown as it is (never as markup), the right symbol; and showMessageBox returns while the
// box is still up, so nothing waits for the user's OK: not the code that asked, not the tray.
#include "base/message_box.h"
#include "gui/message_box_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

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
    Qt::WindowModality modality = Qt::NonModal;
    bool upWhenTheCallReturned = false;
};

// Shows a box through the installed dialogs, owned by a window as the program's are, reads it
// while it is up, then presses its OK button.
std::optional<SeenBox> showAndPressOk(const QString& text, BoxIcon icon)
{
    QWidget owner;
    owner.show();
    installMessageBoxDialogs(&owner);
    showMessageBox(text, icon);
    setMessageBoxPresenter({});
    QPointer<QMessageBox> box = owner.findChild<QMessageBox*>();
    if (!box)
        return std::nullopt;
    const SeenBox seen{.title = box->windowTitle(),
                       .text = box->text(),
                       .format = box->textFormat(),
                       .symbol = box->icon(),
                       .hasWindowIcon = !box->windowIcon().isNull(),
                       .modality = box->windowModality(),
                       .upWhenTheCallReturned = box->isVisible()};
    box->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull()) << "a closed box stays in memory";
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
        EXPECT_EQ(seen->modality, Qt::WindowModal) << "modal to its window, not to the program";
        EXPECT_TRUE(seen->upWhenTheCallReturned) << "the caller waited for the OK";
    }
}

// A bot that fails again and again: a box of the same kind while one is up says the latest
// instead of stacking another; other kinds, and boxes after an OK, come up as boxes of their own.
TEST(MessageBoxDialog, ABoxOfAKindStillUpTakesTheNewTextInsteadOfStacking)
{
    QWidget owner;
    owner.show();
    installMessageBoxDialogs(&owner);
    const auto boxesUp = [&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts;
        for (const QMessageBox* box : owner.findChildren<QMessageBox*>())
            if (box->isVisible())
                texts << box->text();
        texts.sort();
        return texts;
    };

    for (int i = 1; i <= 59; ++i)
        showMessageBox(QStringLiteral("fetch failed %1").arg(i), BoxIcon::None,
                       BoxKind::FetchFailed);
    showMessageBox(QStringLiteral("sent"), BoxIcon::Information, BoxKind::SendResult);
    showMessageBox(QStringLiteral("not sent"), BoxIcon::Error, BoxKind::SendResult);
    showMessageBox(QStringLiteral("other 1"), BoxIcon::Error);
    showMessageBox(QStringLiteral("other 2"), BoxIcon::Error);
    EXPECT_EQ(boxesUp(), (QStringList{QStringLiteral("fetch failed 59"),
                                      QStringLiteral("not sent"), QStringLiteral("other 1"),
                                      QStringLiteral("other 2")}));
    for (QMessageBox* box : owner.findChildren<QMessageBox*>())
        if (box->text() == QLatin1String("not sent")) {
            EXPECT_EQ(box->icon(), QMessageBox::Critical) << "the icon follows the new text";
            box->button(QMessageBox::Ok)->click();
        }

    showMessageBox(QStringLiteral("sent again"), BoxIcon::Information, BoxKind::SendResult);
    EXPECT_TRUE(boxesUp().contains(QStringLiteral("sent again"))) << "no box after the OK";
    setMessageBoxPresenter({});
}

} // namespace
} // namespace quillon
