/*
 * Turns an unmodified Return or Enter key press into click() through an event filter that is its
 * button's child, so it lives as long as the button.
 */
#include "gui/return_presses_button.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace quillon {
namespace {

class ReturnPressesButton final : public QObject
{
public:
    explicit ReturnPressesButton(QAbstractButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Enter on the keypad carries KeypadModifier and still counts; Ctrl+Return, say, passes on
        // unhandled.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (!key->isAutoRepeat() && button_->isEnabled())
            button_->click();
        // Auto-repeats are consumed too, without a click, so a held key reaches neither the button
        // nor its parents.
        return true;
    }

private:
    QAbstractButton* button_;
};

} // namespace

void pressOnReturn(QAbstractButton* button)
{
    button->installEventFilter(new ReturnPressesButton(button));
}

} // namespace quillon
