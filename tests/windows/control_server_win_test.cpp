// The panel's end of the control channel over the real pipe: a request answered, a peer that
// sends nothing let go after the idle limit, an oversized request closed unanswered.
#include "launch/control_server.h"

#include "platform/local_socket.h"

#include "test_folder.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace quillon::test {
namespace {

class ControlServerOverPipe : public ::testing::Test
{
protected:
    ControlServerOverPipe() { EXPECT_TRUE(server_.listen(name_)); }

    // Sends `request` and gathers what comes back until the panel closes the connection.
    QByteArray ask(const QByteArray& request)
    {
        LocalClient client;
        EXPECT_TRUE(client.connectTo(name_, QDeadlineTimer(DeadlineMs)));
        // A refused request may be closed before all of it is written: that write fails.
        (void)client.writeAll(request, QDeadlineTimer(DeadlineMs));
        QByteArray answer;
        EXPECT_TRUE(waitFor([&] {
            answer += client.readSome(4096, QDeadlineTimer(0));
            return client.waitForClose(QDeadlineTimer(0));
        })) << "the panel kept the connection open";
        return answer;
    }

    const QString name_ =
        QStringLiteral("quillon-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<ControlCommand> carriedOut_;
    ControlServer server_{
        [] { return PanelStatus{}; },
        [this](ControlCommand command, const QByteArray&, std::function<void()> done) {
            carriedOut_ << command;
            done();
        }};
};

TEST_F(ControlServerOverPipe, ARequestIsCarriedOutAndAnswered)
{
    EXPECT_EQ(ask("show\n"), QByteArray(ControlDone));
    EXPECT_EQ(carriedOut_, QList<ControlCommand>{ControlCommand::Show});
}

TEST_F(ControlServerOverPipe, APeerThatSendsNothingIsLetGo)
{
    LocalClient silent;
    ASSERT_TRUE(silent.connectTo(name_, QDeadlineTimer(DeadlineMs)));
    EXPECT_TRUE(waitFor([&] { return silent.waitForClose(QDeadlineTimer(0)); }))
        << "a peer that never asks holds its connection";
    EXPECT_TRUE(carriedOut_.isEmpty());
}

TEST_F(ControlServerOverPipe, AnOversizedRequestIsClosedUnanswered)
{
    // Within what the pipe buffers: under wine a write the closed end never takes waits for its
    // deadline instead of failing.
    EXPECT_EQ(ask(QByteArray(4000, 'a')), QByteArray());
    EXPECT_EQ(ask(QByteArray(ControlMessageLimit, 'a') + '\n'), QByteArray())
        << "one byte over the limit, its newline included";
    EXPECT_TRUE(carriedOut_.isEmpty());
}

} // namespace
} // namespace quillon::test
