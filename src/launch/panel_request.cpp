/*
 * Turns the outcome of one request to the running panel into an ExitNow: an exit code, the text to
 * write and a flag that is true for failures. panelRequestOutcome sorts the cases; statusText
 * words a status report and failure words everything that went wrong. Nothing here talks to the
 * panel or keeps state.
 */
#include "launch/panel_request.h"

#include "base/program_info.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillon {
namespace {

ExitNow failure(int exitCode, const QString& line)
{
    return {exitCode,
            QString::fromLatin1(ProgramName) + QStringLiteral(": ") + line + QLatin1Char('\n'),
            true};
}

// Neither form carries windowShown; compact JSON keeps that form to one line.
QString statusText(const PanelStatus& status, bool json)
{
    if (json) {
        const QJsonObject object{{QStringLiteral("state"), status.state},
                                 {QStringLiteral("phone"), status.phone},
                                 {QStringLiteral("sent"), status.sent}};
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
               QLatin1Char('\n');
    }
    return QStringLiteral("state: %1\nphone: %2\nsent: %3\n")
        .arg(status.state, status.phone)
        .arg(status.sent);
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
    // Each command accepts only its own kind of answer: "ok\n" to Status, or a status to Stop,
    // falls through to the last return.
    if (ask.command == ControlCommand::Status) {
        if (const std::optional<PanelStatus> status = parseStatusReply(reply))
            return {0, statusText(*status, ask.json), false};
    } else if (reply == ControlDone) {
        return {0, QString(), false};
    }
    return failure(PanelDidNotAnswer,
                   QStringLiteral("the running panel's answer was not understood"));
}

} // namespace quillon
