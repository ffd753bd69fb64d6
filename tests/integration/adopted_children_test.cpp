// No zombies: the children the panel adopts as the subreaper (a daemon of the bot that ends) or
// that Qt's detached start leaves it (the folder opener) are reaped once they end, and the exits
// others read (the bot's, a QProcess's) are never taken from them.
#include "platform/bot_process.h"
#include "platform/reap_later_linux.h"

#include "bot_processes.h"
#include "script_file.h"
#include "qt_printers.h"
#include "wait_until.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

constexpr int DeadlineMs = 30000;

QString stateOf(qint64 pid)
{
    return procText(pid, "stat")
        .section(QLatin1Char(')'), -1)
        .trimmed()
        .section(QLatin1Char(' '), 0, 1);
}

// This process's children that have ended and wait to be reaped.
QList<qint64> zombieChildren()
{
    QList<qint64> found;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && stateOf(pid) == QStringLiteral("Z ") + self)
            found << pid;
    }
    return found;
}

std::string pidsOf(const QList<qint64>& pids)
{
    std::string text;
    for (const qint64 pid : pids)
        text += ' ' + std::to_string(pid) + ' ' + procText(pid, "comm").toStdString();
    return text.empty() ? " none" : text;
}

// Waits, without running the event loop (so that no watcher reads the exit meanwhile), until
// `pid` has ended and waits to be reaped.
bool becomesZombie(qint64 pid)
{
    const QDeadlineTimer deadline(DeadlineMs);
    while (!stateOf(pid).startsWith(QLatin1Char('Z'))) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Reaps as the panel's one-second timer does, until nothing of this process is a zombie.
bool noZombieLeft()
{
    return waitUntil(
        [] {
            reapUnwatchedChildren();
            return zombieChildren().isEmpty();
        },
        DeadlineMs);
}

class AdoptedChildrenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { adoptOrphanedDescendants(); }
    static void TearDownTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    QString writeScript(const QByteArray& body)
    {
        return test::writeScript(dir_.filePath(QStringLiteral("bot.sh")), body);
    }

    // A pid a daemon wrote in the folder; 0 until it has.
    qint64 readPid(const QString& name) const
    {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    QTemporaryDir dir_;
    QString output_ = dir_.filePath(QStringLiteral("output.txt"));
};

TEST_F(AdoptedChildrenTest, WhatQtStartsDetachedIsReapedOnceItEnds)
{
    // The folder opener's way: Qt's intermediate child ends at once, the program it started
    // passes to the subreaper.
    QList<qint64> started;
    for (int i = 0; i < 10; ++i) {
        qint64 pid = 0;
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("/bin/true"), {}, {}, &pid));
        started << pid;
    }
    // Each ends at once and must then be gone altogether: reaped, not a zombie.
    EXPECT_TRUE(waitUntil(
        [&] {
            reapUnwatchedChildren();
            return std::all_of(started.cbegin(), started.cend(),
                               [](qint64 pid) { return procText(pid, "stat").isEmpty(); });
        },
        DeadlineMs))
        << "zombies:" << pidsOf(zombieChildren());
    EXPECT_TRUE(noZombieLeft()) << "zombies:" << pidsOf(zombieChildren());
}

TEST_F(AdoptedChildrenTest, ADaemonOfTheBotThatEndsIsReapedWhileTheBotRunsAndAfterStop)
{
    // Two daemons that detach (their parent ends at once): one ends a moment later, the other
    // lives until the stop.
    const QString bot = writeScript("(sh -c 'echo $$ >ended.pid; exec sleep 0.1' &)\n"
                                    "(sh -c 'echo $$ >lasting.pid; exec sleep 300' &)\n"
                                    "exec sleep 300\n");
    BotProcess tree;
    const LaunchResult launch = tree.launch(bot, dir_.path(), output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    qint64 ended = 0;
    qint64 lasting = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            ended = readPid(QStringLiteral("ended.pid"));
            lasting = readPid(QStringLiteral("lasting.pid"));
            return ended > 0 && lasting > 0;
        },
        DeadlineMs));
    EXPECT_TRUE(waitUntil(
        [&] {
            reapUnwatchedChildren();
            return procText(ended, "stat").isEmpty();
        },
        DeadlineMs))
        << "the daemon that ended is still " << qPrintable(procText(ended, "stat"));
    EXPECT_TRUE(noZombieLeft()) << "zombies:" << pidsOf(zombieChildren());
    EXPECT_TRUE(tree.isRunning());

    QSignalSpy stopped(&tree, &BotProcess::stopped);
    tree.stop(0ms);
    ASSERT_TRUE(stopped.wait(DeadlineMs));
    EXPECT_TRUE(noZombieLeft()) << "zombies:" << pidsOf(zombieChildren());
    EXPECT_TRUE(procText(lasting, "stat").isEmpty()) << "the lasting daemon outlived the stop";
}

TEST_F(AdoptedChildrenTest, TheBotsExitAndAQProcesssAreLeftToThoseThatReadThem)
{
    BotProcess tree;
    const LaunchResult launch = tree.launch(writeScript("exit 3\n"), dir_.path(), output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")});
    ASSERT_TRUE(process.waitForStarted());

    ASSERT_TRUE(becomesZombie(launch.pid));
    ASSERT_TRUE(becomesZombie(process.processId()));
    EXPECT_EQ(reapUnwatchedChildren(), 0);

    QSignalSpy exited(&tree, &BotProcess::exited);
    ASSERT_TRUE(exited.wait(DeadlineMs));
    const auto how = exited.first().first().value<ProcessExit>();
    EXPECT_EQ(how.kind, ProcessExit::Kind::Code);
    EXPECT_EQ(how.value, 3);
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, DeadlineMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 7);
}

} // namespace
} // namespace quillon::test
