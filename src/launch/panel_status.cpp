#include "launch/panel_status.h"

#include <algorithm>

namespace quillon {
namespace {

constexpr qsizetype PhoneLimit = 64;

QString stateOf(const PanelDisplay& display)
{
    switch (display.state()) {
    case BotState::Stopped:
        return QStringLiteral("stopped");
    case BotState::Starting:
        return QStringLiteral("starting");
    case BotState::Pairing:
        return QStringLiteral("pairing");
    case BotState::Ready:
        return QStringLiteral("ready");
    case BotState::NotAnswering:
        return QStringLiteral("not-answering");
    }
    return QStringLiteral("starting");
}

// The phone line reads "phone:919800000001" once the bot's JSON lost its punctuation, with the
// tick count after it when the phone was asked again ("phone:919800000001       (120)"), and
// the JSON's other members, if any, after a comma. The line shows whatever the bot sent: the
// status carries at most PhoneLimit letters of it, so that its answer always fits.
QString phoneOf(const PanelDisplay& display)
{
    const QString line = display.phoneLine.trimmed();
    if (line.isEmpty() || line == QLatin1String("."))
        return {};
    const QLatin1String key("phone:");
    if (!line.startsWith(key))
        return line.left(PhoneLimit);
    const QString phone = line.mid(key.size()).trimmed();
    qsizetype end = 0;
    while (end < phone.size() && !phone[end].isSpace() && phone[end] != QLatin1Char(','))
        ++end;
    return phone.left(std::min(end, PhoneLimit));
}

// The count line reads "No of Massage : 12"; the count is the bot's file's last line, so it may
// be anything: what is not a count reads as none.
qint64 sentOf(const PanelDisplay& display)
{
    const qsizetype colon = display.messageCount.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    bool number = false;
    const qint64 sent = display.messageCount.mid(colon + 1).trimmed().toLongLong(&number);
    return number && sent >= 0 ? sent : 0;
}

} // namespace

PanelStatus panelStatusOf(const PanelDisplay& display, bool windowShown)
{
    return {stateOf(display), phoneOf(display), sentOf(display), windowShown, display.since,
            display.nextRestart};
}

} // namespace quillon
