// The local socket over a real named pipe: a request in pieces and its answer, a large request
// and a large answer, a peer that leaves mid-request, the client's deadline, a few connections at
// once and one more closed at once, the names a pipe takes, a name another process holds, and
// the pipe's security descriptor, which admits this user alone.
#include "platform/local_socket.h"

#include "test_folder.h"

#include <QPointer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <aclapi.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace quillon::test {
namespace {

// Pipe names are shared by the whole machine, so a fresh UUID keeps tests and parallel runs off
// each other's pipes. Two calls never agree: a test keeps the name it got and gives the same one
// to both ends.
QString uniquePipeName()
{
    return QStringLiteral("quillon-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The listener's side of a test: the connections it made, in order, their bytes gathered.
class Conversation : public ::testing::Test
{
protected:
    Conversation()
    {
        // Fatal assertions cannot be used in a constructor, so a failed listen is only recorded
        // here and the test body still starts.
        const std::optional<QString> failure = listener_.listen(name_);
        EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
        QObject::connect(
            &listener_, &LocalListener::connected, &listener_, [this](LocalConnection* connection) {
                // Connections are appended and never taken out, so the size counts every
                // connection announced so far, ended ones included.
                connections_ << connection;
                // The connection is its own context object, so these handlers go when it is
                // destroyed. Bytes of all connections land in the one received_.
                QObject::connect(connection, &LocalConnection::readyRead, connection,
                                 [this, connection] { received_ += connection->read(1 << 20); });
                QObject::connect(connection, &LocalConnection::disconnected, connection,
                                 [this] { ++disconnects_; });
            });
    }

    // Gives the listener's end of the client's connection, or null when either side fails. The
    // count is taken after connectTo, so this relies on the connected signal being handled only
    // inside waitFor; one handled earlier would already be in the count and the wait would run
    // out.
    LocalConnection* accept(LocalClient& client)
    {
        if (!client.connectTo(name_, QDeadlineTimer(DeadlineMs)))
            return nullptr;
        const qsizetype before = connections_.size();
        return waitFor([&] { return connections_.size() > before; }) ? connections_.last().data()
                                                                     : nullptr;
    }

    const QString name_ = uniquePipeName();
    LocalListener listener_;
    // QPointer turns null if a connection is destroyed, while its place in the list, and so the
    // count, remains.
    QList<QPointer<LocalConnection>> connections_;
    QByteArray received_;
    // Counts signals rather than setting a flag, so that an end reported twice shows up as 2.
    int disconnects_ = 0;
};

TEST_F(Conversation, ARequestSentInPiecesArrivesWholeAndTheAnswerGoesBack)
{
    LocalClient client;
    LocalConnection* connection = accept(client);
    ASSERT_NE(connection, nullptr);
    for (const QByteArray& piece : {QByteArray("st"), QByteArray("a"), QByteArray("tus\n")}) {
        ASSERT_TRUE(client.writeAll(piece, QDeadlineTimer(DeadlineMs)));
        // Waiting for each piece before sending the next makes the pauses real; written back to
        // back, the pieces could be read as one. The totals awaited are 2, 3 and 7 bytes.
        const qsizetype expected = received_.size() + piece.size();
        ASSERT_TRUE(waitFor([&] { return received_.size() >= expected; })) << received_.data();
    }
    EXPECT_EQ(received_, QByteArray("status\n"));
    EXPECT_EQ(disconnects_, 0) << "a pause between pieces is not an end";

    connection->write("the answer\n");
    // Closing is requested before the client has read anything, so the answer must still reach it
    // ahead of the close.
    connection->closeAfterWriting();
    EXPECT_EQ(client.readSome(4096, QDeadlineTimer(DeadlineMs)), QByteArray("the answer\n"));
    // With a deadline of zero each check returns at once, and the waiting is left to waitFor,
    // which lets the listener on this same thread do its part.
    EXPECT_TRUE(waitFor([&] { return client.waitForClose(QDeadlineTimer(0)); }));
    EXPECT_EQ(disconnects_, 1);
}

TEST_F(Conversation, ALargeRequestAndALargeAnswerArriveWholeAndInOrder)
{
    LocalClient client;
    LocalConnection* connection = accept(client);
    ASSERT_NE(connection, nullptr);
    // Counting lines make a lost, repeated or swapped stretch visible. Whole lines are added until
    // the size is reached, so the result can be longer than asked: numbered(3) gives "0\n1\n", 4
    // bytes. Hence the checks below use size() of the result.
    const auto numbered = [](qsizetype bytes) {
        QByteArray lines;
        for (int i = 0; lines.size() < bytes; ++i)
            lines += QByteArray::number(i) + '\n';
        return lines;
    };

    // The request from a thread of its own, as from another process: its write waits for the
    // listener's event loop to take what the pipe and the connection's buffer cannot hold.
    const QByteArray request = numbered(1024 * 1024);
    std::atomic<bool> written = false;
    std::thread asker([&] { written = client.writeAll(request, QDeadlineTimer(DeadlineMs)); });
    const bool arrived = waitFor([&] { return received_.size() >= request.size(); });
    // The thread is joined before any ASSERT can leave the test, since destroying a joinable
    // std::thread ends the program. The write's own deadline keeps the join from waiting forever.
    asker.join();
    EXPECT_TRUE(written);
    ASSERT_TRUE(arrived) << received_.size() << " of " << request.size();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the megabytes on a mismatch.
    EXPECT_TRUE(received_ == request) << "the request arrived cut or out of order";

    const QByteArray answer = numbered(4 * 1024 * 1024);
    connection->write(answer);
    // The client starts reading only after this call, on the same thread, so the connection has to
    // keep what the pipe cannot take and close only once that is delivered.
    connection->closeAfterWriting();
    QByteArray got;
    EXPECT_TRUE(waitFor([&] {
        got += client.readSome(1 << 16, QDeadlineTimer(0));
        return got.size() >= answer.size();
    }));
    EXPECT_TRUE(got == answer) << "the answer arrived cut or out of order: " << got.size();
    EXPECT_TRUE(waitFor([&] { return client.waitForClose(QDeadlineTimer(0)); }));
    EXPECT_EQ(disconnects_, 1);
}

TEST_F(Conversation, APeerThatLeavesMidRequestEndsTheConnectionOnceKeepingWhatCame)
{
    // Held by pointer so that reset() can end the client in the middle of the test.
    auto client = std::make_unique<LocalClient>();
    LocalConnection* connection = accept(*client);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(client->writeAll("sta", QDeadlineTimer(DeadlineMs)));
    client.reset();
    ASSERT_TRUE(waitFor([&] { return disconnects_ > 0; })) << "the end of a peer went unnoticed";
    EXPECT_EQ(received_, QByteArray("sta"));
    // The connection has already ended: neither call may report the end a second time.
    connection->abort();
    connection->closeAfterWriting();
    EXPECT_EQ(disconnects_, 1);
}

TEST_F(Conversation, AnAnswerToAPeerAlreadyGoneEndsTheConnection)
{
    auto client = std::make_unique<LocalClient>();
    LocalConnection* connection = accept(*client);
    ASSERT_NE(connection, nullptr);
    client.reset();
    // No event loop runs between reset() and this write, so the listener has had no turn to notice
    // that the peer left. Whichever way it finds out, one end is expected.
    connection->write(QByteArray(256 * 1024, 'x'));
    connection->closeAfterWriting();
    ASSERT_TRUE(waitFor([&] { return disconnects_ > 0; }));
    EXPECT_EQ(disconnects_, 1);
}

TEST_F(Conversation, TheClientGivesUpAtItsDeadlineWhenNobodyAnswers)
{
    LocalClient client;
    LocalConnection* connection = accept(client);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(client.writeAll("status\n", QDeadlineTimer(DeadlineMs)));
    // The timer starts here, so after readSome it tells whether the whole 200 ms were used.
    const QDeadlineTimer deadline(200);
    EXPECT_EQ(client.readSome(4096, deadline), QByteArray());
    EXPECT_TRUE(deadline.hasExpired()) << "it gave up before its deadline";
    // False means still open when the time ran out, not an error.
    EXPECT_FALSE(client.waitForClose(QDeadlineTimer(200)));
    // It gave up: the connection itself was never closed, and still carries an answer.
    ASSERT_TRUE(waitFor([&] { return received_.size() >= 7; }));
    EXPECT_EQ(disconnects_, 0);
    connection->write("late\n");
    EXPECT_EQ(client.readSome(4096, QDeadlineTimer(DeadlineMs)), QByteArray("late\n"));
}

TEST_F(Conversation, AFewAreServedAtOnceAndOneMoreIsClosedAtOnce)
{
    constexpr int Served = 8;
    // From a thread, as from other processes: while every instance of the pipe is taken, a
    // client waits for the listener's event loop to make the next one.
    std::vector<std::unique_ptr<LocalClient>> clients;
    std::atomic<int> connected = 0;
    // Only this thread touches clients until the join; the count of successes is atomic and is
    // checked after it.
    std::thread askers([&] {
        for (int i = 0; i < Served; ++i) {
            clients.push_back(std::make_unique<LocalClient>());
            connected += clients.back()->connectTo(name_, QDeadlineTimer(DeadlineMs)) ? 1 : 0;
        }
    });
    const bool served = waitFor([&] { return connections_.size() == Served; });
    askers.join();
    EXPECT_EQ(connected, Served);
    ASSERT_TRUE(served);

    LocalClient oneMore;
    ASSERT_TRUE(oneMore.connectTo(name_, QDeadlineTimer(DeadlineMs)));
    EXPECT_TRUE(waitFor([&] { return oneMore.waitForClose(QDeadlineTimer(0)); }))
        << "a connection past the few served was kept open";
    // The extra client did connect, but was closed without the connected signal, so the count
    // stays at 8.
    EXPECT_EQ(connections_.size(), Served);

    // Once one of them ends, the next is served.
    connections_.first()->abort();
    LocalClient next;
    ASSERT_TRUE(next.connectTo(name_, QDeadlineTimer(DeadlineMs)));
    // The aborted connection still has its place in the list, so the newcomer makes it 9 although
    // 8 are open.
    EXPECT_TRUE(waitFor([&] { return connections_.size() == Served + 1; }));
}

// ---- The pipe's names ---------------------------------------------------------------------

TEST(LocalPipeNames, ALongNameIsRefusedNotCutAndTheClientFindsNoOneThere)
{
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    // The limit of 256 includes the 9 characters of the prefix, so the name is padded to 247. The
    // next case, one character more, makes 257.
    const QString longest = uniquePipeName().leftJustified(256 - prefix.size(), QLatin1Char('p'));
    struct Case
    {
        const char* name;
        QString pipe;
        const char* refusal; // nothing: it listens
    };
    const Case cases[] = {
        {"the longest name a pipe holds", longest, nullptr},
        {"one character longer", longest + QLatin1Char('p'), "at most 256"},
        {"a backslash", QStringLiteral("quillon\\control"), "backslash"},
        {"no name at all", QString(), "needs a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener and client for each case, so nothing carries over from the one before.
        LocalListener listener;
        const std::optional<QString> failure = listener.listen(c.pipe);
        LocalClient client;
        if (!c.refusal) {
            EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
            EXPECT_TRUE(client.connectTo(c.pipe, QDeadlineTimer(DeadlineMs)));
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QLatin1String(c.refusal))) << failure->toStdString();
        EXPECT_FALSE(client.connectTo(c.pipe, QDeadlineTimer(DeadlineMs)));
        // A client that never connected must answer with false and with no bytes.
        EXPECT_FALSE(client.writeAll("show\n", QDeadlineTimer(0)));
        EXPECT_EQ(client.readSome(16, QDeadlineTimer(0)), QByteArray());
    }
}

TEST(LocalPipeNames, TheClientFindsNoOneWhereNobodyListens)
{
    LocalClient client;
    const QString name = uniquePipeName();
    EXPECT_FALSE(client.connectTo(name, QDeadlineTimer(DeadlineMs)));
    {
        // The inner block destroys the listener, so the second attempt meets a name that was in
        // use and has been given up.
        LocalListener gone;
        ASSERT_FALSE(gone.listen(name).has_value());
    }
    EXPECT_FALSE(client.connectTo(name, QDeadlineTimer(DeadlineMs))) << "a listener that ended";
}

TEST(LocalPipeNames, ANameAnotherProcessHoldsIsNotListenedOnUntilItLetsGo)
{
    // The probe makes a pipe of the name first, open to everyone, as a squatter would.
    QTemporaryDir folder;
    const QString name = uniquePipeName();
    const QString report = folder.filePath(QStringLiteral("probe.txt"));
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_PROBE_PIPE"), name);
    environment.insert(QStringLiteral("QUILLON_PROBE_REPORT"), QDir::toNativeSeparators(report));
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quillon_probe.exe"), {});
    ASSERT_TRUE(holder.waitForStarted());
    // The probe creates its pipe before it writes the report, so the file's appearance marks the
    // moment to try the name. No exit code is set for it here, so it stays until killed.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(report); })) << "the probe never said it holds";

    LocalListener listener;
    const std::optional<QString> failure = listener.listen(name);
    ASSERT_TRUE(failure.has_value()) << "listened on a pipe another process holds";
    EXPECT_TRUE(failure->contains(QLatin1String("another process holds")))
        << failure->toStdString();

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(DeadlineMs));
    // The same listener tries again until it succeeds, so a refused listen must leave it usable.
    EXPECT_TRUE(waitFor([&] { return !listener.listen(name).has_value(); }))
        << "the name stayed taken after its holder ended";
}

// ---- Who may open the pipe ----------------------------------------------------------------

TEST(LocalPipeSecurity, OnlyThisUserIsAdmitted)
{
    const QString name = uniquePipeName();
    LocalListener listener;
    ASSERT_FALSE(listener.listen(name).has_value());
    const std::wstring path = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
    // READ_CONTROL is the right needed to read the security descriptor; no data access is asked
    // for.
    const HANDLE pipe =
        ::CreateFileW(path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // dacl points into descriptor, so descriptor is freed only after the last check of the entry.
    ASSERT_EQ(::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    ::CloseHandle(pipe);

    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // TOKEN_USER points to a SID stored behind it in the same buffer, so the buffer must exceed
    // the struct: 16 bytes on 64-bit plus at most 68 for the SID.
    char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user, size, &size));
    ::CloseHandle(token);

    ASSERT_NE(dacl, nullptr) << "no list at all admits everyone";
    EXPECT_EQ(dacl->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &entry));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // SidStart is the first DWORD of the SID itself, so its address serves as the SID pointer.
    // This holds for the entry type checked just above.
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart),
                           reinterpret_cast<TOKEN_USER*>(user)->User.Sid))
        << "the one entry is not this user's";
    ::LocalFree(descriptor);
}

} // namespace
} // namespace quillon::test
