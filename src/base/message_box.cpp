#include "base/message_box.h"

namespace quillon {
namespace {

MessageBoxPresenter& presenter()
{
    static MessageBoxPresenter instance;
    return instance;
}

} // namespace

void showMessageBox(const QString& text, BoxIcon icon, BoxKind kind)
{
    // A copy: the presenter may be replaced while its box is on screen.
    if (const MessageBoxPresenter current = presenter())
        current(text, icon, kind);
}

void setMessageBoxPresenter(MessageBoxPresenter newPresenter)
{
    presenter() = std::move(newPresenter);
}

} // namespace quillon
