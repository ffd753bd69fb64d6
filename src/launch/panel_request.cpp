#include "launch/panel_request.h"

#include "base/program_info.h"
#include "launch/control_message.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quillon {
namespace {

ExitNow failure(int exitCode, const QString& line)
{
    return {exitCode,
            QString::fromLatin1(ProgramName) + QStringLiteral(": ") + line + QLatin1Char('\n'),
            true};
}

// How long ago `time` was, in words: "12 s ago", "5 min ago", "3 h 20 min ago".
QString agoInWords(const QDateTime& time, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(0, time.secsTo(now));
    if (seconds < 60)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    return QStringLiteral("%1 h %2 min ago").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString statusText(const PanelStatus& status, bool json, const QDateTime& now)
{
    if (json) {
        const QJsonObject object{{QStringLiteral("state"), status.state},
                                 {QStringLiteral("phone"), status.phone},
                                 {QStringLiteral("sent"), status.sent},
                                 {QStringLiteral("since"), statusTime(status.since)},
                                 {QStringLiteral("next_restart"), statusTime(status.nextRestart)}};
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
               QLatin1Char('\n');
    }
    QString text = QStringLiteral("state: %1\nphone: %2\nsent: %3\n")
                       .arg(status.state, status.phone)
                       .arg(status.sent);
    if (status.since.isValid())
        text += QStringLiteral("since: %1 (%2)\n")
                    .arg(status.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         agoInWords(status.since, now));
    if (status.nextRestart.isValid())
        text += QStringLiteral("next restart: %1\n")
                    .arg(status.nextRestart.toLocalTime().toString(
                        QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return text;
}

} // namespace

// A pid of 0 means unknown, as lockHolderPid returns on Windows, and the text then omits it.
ExitNow panelDoesNotAnswer(qint64 panelPid)
{
    return failure(PanelDidNotAnswer,
                   panelPid > 0
                       ? QStringLiteral("the running panel (pid %1) does not answer").arg(panelPid)
                       : QStringLiteral("the running panel does not answer"));
}

ExitNow panelRequestOutcome(const AskPanel& ask,
                            const std::variant<QByteArray, ControlFailure>& answer, qint64 panelPid)
{
    if (const auto* why = std::get_if<ControlFailure>(&answer)) {
        if (*why == ControlFailure::NoPanel)
            return failure(NoPanelRunning, QStringLiteral("no panel is running"));
        return panelDoesNotAnswer(panelPid);
    }
    const QByteArray& reply = std::get<QByteArray>(answer);
    if (ask.command == ControlCommand::Status) {
        if (const std::optional<PanelStatus> status = parseStatusReply(reply))
            return {0, statusText(*status, ask.json, QDateTime::currentDateTime()), false};
    } else if (reply == ControlDone) {
        return {0, QString(), false};
    }
    return failure(PanelDidNotAnswer,
                   QStringLiteral("the running panel's answer was not understood"));
}

} // namespace quillon
