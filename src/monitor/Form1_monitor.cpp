// The monitor: each second's poll of the bot's marker files and the tick that drives it.
#include "shell/Form1.h"

#include "bot/bot_contract.h"
#include "bot/file_text.h"
#include "gui/qr_view.h"
#include "core/text_format.h"

#include <QCoreApplication>
#include <QLabel>

#include <limits>

namespace quillon {

void Form1::Timer1_Timer()
{
    // The tick lets other events run in its middle, and message boxes and blocked requests run
    // the event loop as well; a tick that comes due meanwhile is skipped, never stacked.
    if (inTick_)
        return;
    inTick_ = true;
    const auto done = qScopeGuard([this] { inTick_ = false; });

    CheckBotState();
    if (TickCount < std::numeric_limits<qint32>::max())
        ++TickCount; // stops at the top instead of wrapping
    Label1->setText(plainNumber(TickCount));
    QCoreApplication::processEvents();

    if (TickCount % 120 == 0) {
        const QString phone =
            WebRequest(options_.botBaseUrl + QStringLiteral("/phone"), QStringLiteral("Y"));
        Label4->setText(phone + QStringLiteral("       (") + signedNumber(TickCount) +
                        QStringLiteral(")"));
        stripPhoneLine();
    }
    if (TickCount % 30 == 0 || TickCount == 10) {
        const QString prefix = QStringLiteral("No of Massage : ");
        const QString counter = path(botpath::Counter);
        // A counter that vanishes or cannot be read after the test counts as absent this round.
        const LastLine last = isPresent(counter) ? readLastLine(counter) : LastLine{};
        switch (last.status) {
        case LastLine::Status::Found:
            LbNoMass->setText(prefix + QString::fromUtf8(last.text));
            break;
        case LastLine::Status::NoLines:
            break;
        case LastLine::Status::Unreadable:
            LbNoMass->setText(prefix + QStringLiteral("0"));
            break;
        }
    }
}

void Form1::CheckBotState()
{
    const QString qr = path(botpath::QrMarker);
    const QString ready = path(botpath::ReadyMarker);
    const QString start = path(botpath::StartMarker);

    Label2->setText(signedNumber(TickCount) + listedName(start));

    if (isPresent(qr)) {
        // A code that vanished or could not be read after the test is simply absent this round.
        if (const auto code = ReadFileToText(qr)) {
            QR1->setDataString(*code);
            QR1->setVisible(true);
            QR1->move(0, 0);
            makeVisible();
            SysTray->TooltipText(QStringLiteral("QR Pl. Scan"));
        }
    }

    if (!isPresent(ready)) {
        setStatus(QStringLiteral("? Waiting for Session..."), StatusRed);
        return;
    }
    setStatus(QStringLiteral("? BOT READY (GREEN)"), StatusBlue);
    QR1->setVisible(false);
    if (isPresent(qr))
        deleteMarker(qr);

    if (!isPresent(start))
        return;
    Label4->setText(
        WebRequest(options_.botBaseUrl + QStringLiteral("/phone"), QStringLiteral("N")));
    stripPhoneLine();
    Label2->setVisible(false);
    if (isPresent(start))
        deleteMarker(start);
    SysTray->SetIcon(*this, 1);
    SysTray->TooltipText(QStringLiteral("Bot Ready online"));
}

std::optional<QByteArray> Form1::ReadFileToText(const QString& FilePath)
{
    return readWholeFile(FilePath);
}

void Form1::stripPhoneLine()
{
    // The bot answers with a little JSON; the window shows it without its punctuation.
    for (const QChar c : {QLatin1Char('{'), QLatin1Char('}'), QLatin1Char('"')})
        Label4->setText(Label4->text().remove(c));
}

} // namespace quillon
