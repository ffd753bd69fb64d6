// A second launch asking the panel over the real control socket: a panel that holds the lock but
// does not listen yet (it has only just started) is waited for when the launch knows it runs.
#include "launch/control_client.h"
#include "launch/control_server.h"

#include "wait_until.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <variant>

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

constexpr int DeadlineMs = 30000;

using Answer = std::variant<QByteArray, ControlFailure>;

TEST(AskRunningPanel, APanelThatListensOnlyAfterAMomentIsAskedWhenTheAskerIsPatient)
{
    QTemporaryDir folder;
    const QString channel = folder.filePath(QStringLiteral("control.socket"));
    QList<ControlCommand> carriedOut;
    ControlServer server([] { return PanelStatus{}; },
                         [&](ControlCommand command, const QByteArray&, std::function<void()> done) {
                             carriedOut << command;
                             done();
                         });
    std::optional<Answer> impatient;
    std::optional<Answer> patient;
    std::atomic<bool> askedOnce{false};
    std::atomic<bool> asked{false};
    // The asker is a process of its own in life: here a thread, so that this one's event loop
    // serves it meanwhile.
    std::thread asker([&] {
        impatient = askRunningPanel(channel, ControlCommand::Show);
        askedOnce = true;
        patient = askRunningPanel(channel, ControlCommand::Show, {}, 5s);
        asked = true;
    });
    // The panel begins to listen a while after the patient asker began to ask.
    const bool refused = waitUntil([&] { return askedOnce.load(); }, DeadlineMs);
    QTimer::singleShot(300, &server, [&] { EXPECT_TRUE(server.listen(channel)); });
    const bool done = refused && waitUntil([&] { return asked.load(); }, DeadlineMs);
    asker.join();
    ASSERT_TRUE(done);

    ASSERT_TRUE(impatient && std::holds_alternative<ControlFailure>(*impatient))
        << "nobody listened at once, yet an answer came";
    EXPECT_EQ(std::get<ControlFailure>(*impatient), ControlFailure::NoPanel);
    ASSERT_TRUE(patient && std::holds_alternative<QByteArray>(*patient))
        << "the patient asker gave up before the panel listened";
    EXPECT_EQ(std::get<QByteArray>(*patient), QByteArray(ControlDone));
    EXPECT_EQ(carriedOut, QList<ControlCommand>{ControlCommand::Show});
}

} // namespace
} // namespace quillon::test
