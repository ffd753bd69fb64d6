#include "launch/control_client.h"

#include "platform/local_socket.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace quillon {
namespace {

constexpr int ConnectMs = 2000;
constexpr int ConnectAgainMs = 20;
// Start, Stop and Quit are carried out before the answer; stopping a bot waits for its end.
constexpr int CarriedOutMs = 15000;
// Show and Status need nothing of a running panel but its event loop: one that has not answered
// them within this, the wait for a panel still starting included, is hung: the launch ends
// within 5 s in all, its own start included.
constexpr int AnsweredAtOnceMs = 4500;
constexpr qsizetype AnswerLimit = 4096;

bool answeredAtOnce(ControlCommand command)
{
    return command == ControlCommand::Show || command == ControlCommand::Status;
}

} // namespace

std::variant<QByteArray, ControlFailure>
askRunningPanel(const QString& channel, ControlCommand command, const QByteArray& activationToken,
                std::chrono::milliseconds patience)
{
    LocalClient socket;
    const QDeadlineTimer whole = answeredAtOnce(command) ? QDeadlineTimer(AnsweredAtOnceMs)
                                                         : QDeadlineTimer(QDeadlineTimer::Forever);
    const auto step = [&whole] { return std::min(QDeadlineTimer(ConnectMs), whole); };
    const QDeadlineTimer patient(patience);
    while (!socket.connectTo(channel, step())) {
        if (patient.hasExpired() || whole.hasExpired())
            return ControlFailure::NoPanel;
        QThread::msleep(ConnectAgainMs);
    }
    if (!socket.writeAll(controlMessageFor(command, activationToken), step()))
        return ControlFailure::NoAnswer;

    const QDeadlineTimer deadline = answeredAtOnce(command) ? whole : QDeadlineTimer(CarriedOutMs);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < AnswerLimit) {
        const QByteArray more = socket.readSome(AnswerLimit - answer.size(), deadline);
        if (more.isEmpty())
            break; // the panel closed without a whole answer, or the deadline passed
        answer += more;
    }
    if (!answer.endsWith('\n'))
        return ControlFailure::NoAnswer;
    if (command == ControlCommand::Quit && !socket.waitForClose(deadline))
        return ControlFailure::NoAnswer;
    return answer;
}

} // namespace quillon
