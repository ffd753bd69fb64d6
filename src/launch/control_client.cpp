#include "launch/control_client.h"

#include "platform/local_socket.h"

#include <QDeadlineTimer>
#include <QThread>

namespace quillon {
namespace {

constexpr int ConnectMs = 2000;
constexpr int ConnectAgainMs = 20;
// Start and Stop are carried out before the answer; stopping a bot waits for its end.
constexpr int AnswerMs = 15000;
constexpr qsizetype AnswerLimit = 4096;

} // namespace

std::variant<QByteArray, ControlFailure>
askRunningPanel(const QString& channel, ControlCommand command, const QByteArray& activationToken,
                std::chrono::milliseconds patience)
{
    LocalClient socket;
    const QDeadlineTimer patient(patience);
    while (!socket.connectTo(channel, QDeadlineTimer(ConnectMs))) {
        if (patient.hasExpired())
            return ControlFailure::NoPanel;
        QThread::msleep(ConnectAgainMs);
    }
    if (!socket.writeAll(controlMessageFor(command, activationToken), QDeadlineTimer(ConnectMs)))
        return ControlFailure::NoAnswer;

    const QDeadlineTimer deadline(AnswerMs);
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
