// The local socket the control channel runs on, with real sockets in a folder of the test's own:
// what may stand at the name before listening (a killed panel's socket is replaced, anything
// else is left as it is), the name's length, the file's mode whatever the umask; a peer that
// sends in pieces, one that leaves mid-request, one that is gone before its answer, an answer
// larger than the socket takes at once; the client's deadline and the names it finds no one
// at; a peer of another user; a few connections at once, and a flood at the descriptor limit.
#include "platform/local_socket.h"

#include "base/log_files.h"

#include "qt_printers.h"
#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::test {
namespace {

constexpr int DeadlineMs = 30000;

// A socket file with nobody behind it, as a killed panel leaves one.
void makeStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

mode_t modeOf(const QString& path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

// The listener's side of a test: the connections it made, in order.
struct Accepted
{
    explicit Accepted(LocalListener& listener)
    {
        QObject::connect(&listener, &LocalListener::connected, &listener,
                         [this](LocalConnection* connection) { connections << connection; });
    }

    LocalConnection* first()
    {
        return waitUntil([&] { return !connections.isEmpty(); }, DeadlineMs) ? connections.first()
                                                                             : nullptr;
    }

    QList<QPointer<LocalConnection>> connections;
};

// ---- What stands at the name before listening ----------------------------------------------

enum class AtTheName { Nothing, StaleSocket, StaleSocketBeside, RegularFile, Folder, LinkToStaleSocket };

struct ListenCase
{
    const char* name;
    AtTheName before;
    int pathBytes = 0; // the socket's path this long, in bytes; 0: a short one
    mode_t umask = 022;
    const char* refusal = nullptr; // in the failure when listening must fail
};

void PrintTo(const ListenCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListenAt : public ::testing::TestWithParam<ListenCase>
{
protected:
    QString pathOf(int bytes) const
    {
        const QString prefix = folder_.path() + QStringLiteral("/");
        if (bytes == 0)
            return prefix + QStringLiteral("control.socket");
        return prefix + QString(bytes - int(QFile::encodeName(prefix).size()), QLatin1Char('s'));
    }

    QTemporaryDir folder_;
};

TEST_P(ListenAt, ReplacesOnlyAStaleSocketAndMakesTheFileItsOwnersAlone)
{
    const ListenCase& c = GetParam();
    const QString path = pathOf(c.pathBytes);
    const QString elsewhere = folder_.filePath(QStringLiteral("elsewhere.socket"));
    const QByteArray userData = "the user's own\n";
    switch (c.before) {
    case AtTheName::Nothing:
        break;
    case AtTheName::StaleSocket:
        makeStaleSocket(path);
        break;
    case AtTheName::StaleSocketBeside: // a panel killed while it began to listen
        makeStaleSocket(path + QStringLiteral(".new"));
        break;
    case AtTheName::RegularFile: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(userData);
        break;
    }
    case AtTheName::Folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case AtTheName::LinkToStaleSocket:
        makeStaleSocket(elsewhere);
        ASSERT_TRUE(QFile::link(elsewhere, path));
        break;
    }
    const mode_t before = modeOf(path);

    LocalListener listener;
    Accepted accepted(listener);
    const mode_t umaskWas = ::umask(c.umask);
    const std::optional<QString> failure = listener.listen(path);
    ::umask(umaskWas);

    if (c.refusal) {
        ASSERT_TRUE(failure.has_value()) << "listened although it must not";
        EXPECT_TRUE(failure->contains(QLatin1String(c.refusal))) << failure->toStdString();
        EXPECT_EQ(modeOf(path), before) << "what stood at the name was touched";
        if (c.before == AtTheName::RegularFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), userData);
        }
        if (c.before == AtTheName::LinkToStaleSocket) {
            EXPECT_TRUE(S_ISSOCK(modeOf(elsewhere))) << "the link's target went";
        }
        if (c.before == AtTheName::Nothing) { // a path cut to fit would have made this file
            EXPECT_TRUE(QDir(folder_.path())
                            .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
        }
        return;
    }

    ASSERT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, mode_t(0600));
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QFileInfo(path).fileName()})
        << "listening left another file beside the socket";
    // Someone is behind the file now: a stale socket refuses every connection.
    LocalClient client;
    ASSERT_TRUE(client.connectTo(path, QDeadlineTimer(DeadlineMs)));
    EXPECT_NE(accepted.first(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListenAt,
    ::testing::Values(
        ListenCase{"nothing_there", AtTheName::Nothing},
        ListenCase{"a_killed_panels_socket_is_replaced", AtTheName::StaleSocket},
        ListenCase{"a_killed_panels_socket_beside_it_is_removed", AtTheName::StaleSocketBeside},
        ListenCase{"a_regular_file_is_left_intact", AtTheName::RegularFile, 0, 022, "not a socket"},
        ListenCase{"a_folder_is_left_intact", AtTheName::Folder, 0, 022, "not a socket"},
        ListenCase{"a_link_to_a_socket_is_left_intact", AtTheName::LinkToStaleSocket, 0, 022,
                   "not a socket"},
        ListenCase{"owner_only_under_an_open_umask", AtTheName::Nothing, 0, 0},
        ListenCase{"owner_only_under_a_closed_umask", AtTheName::Nothing, 0, 0277},
        ListenCase{"the_longest_path_a_socket_holds", AtTheName::Nothing, 107},
        ListenCase{"one_byte_longer_is_refused_not_cut", AtTheName::Nothing, 108, 022,
                   "at most 107"}),
    [](const ::testing::TestParamInfo<ListenCase>& row) { return std::string(row.param.name); });

// A second launch that finds the name must find someone listening: one that is refused takes the
// panel for gone. An asker tries to connect the whole time the listener starts, many times over.
TEST(ListenAtOnce, TheNameAppearsOnlyWhenItAccepts)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("control.socket")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));

    int refused = 0;
    for (int round = 0; round < 200 && refused == 0; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<bool> asking{false};
        std::atomic<int> refusals{0};
        std::thread asker([&] {
            while (!stop) {
                asking = true;
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                    0) {
                    ::close(fd);
                    return;
                }
                if (errno == ECONNREFUSED)
                    ++refusals;
                ::close(fd);
            }
        });
        while (!asking)
            std::this_thread::yield();
        {
            LocalListener listener;
            const std::optional<QString> failure = listener.listen(QFile::decodeName(path));
            EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
            stop = true;
            asker.join();
        }
        refused += refusals;
    }
    EXPECT_EQ(refused, 0) << "a connection was refused while the name was there";
}

// ---- A conversation -----------------------------------------------------------------------

class Conversation : public ::testing::Test
{
protected:
    Conversation()
    {
        const std::optional<QString> failure = listener_.listen(path_);
        EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    }

    // The listener's end of `client`'s connection, its bytes gathered as they come.
    LocalConnection* accept(LocalClient& client)
    {
        if (!client.connectTo(path_, QDeadlineTimer(DeadlineMs)))
            return nullptr;
        LocalConnection* connection = accepted_.first();
        if (connection) {
            QObject::connect(connection, &LocalConnection::readyRead, connection,
                             [this, connection] { received_ += connection->read(1 << 20); });
            disconnects_ = std::make_unique<QSignalSpy>(connection, &LocalConnection::disconnected);
        }
        return connection;
    }

    bool receivedAtLeast(qsizetype bytes)
    {
        return waitUntil([&] { return received_.size() >= bytes; }, DeadlineMs);
    }

    QTemporaryDir folder_;
    QString path_ = folder_.filePath(QStringLiteral("control.socket"));
    LocalListener listener_;
    Accepted accepted_{listener_};
    QByteArray received_;
    std::unique_ptr<QSignalSpy> disconnects_;
};

TEST_F(Conversation, ARequestSentInPiecesArrivesWholeAndTheAnswerGoesBack)
{
    LocalClient client;
    LocalConnection* connection = accept(client);
    ASSERT_NE(connection, nullptr);
    for (const QByteArray& piece : {QByteArray("st"), QByteArray("a"), QByteArray("tus\n")}) {
        ASSERT_TRUE(client.writeAll(piece, QDeadlineTimer(DeadlineMs)));
        const qsizetype expected = received_.size() + piece.size();
        ASSERT_TRUE(receivedAtLeast(expected)) << received_.toStdString();
    }
    EXPECT_EQ(received_, QByteArray("status\n"));
    EXPECT_EQ(disconnects_->count(), 0) << "a pause between pieces is not an end";

    connection->write("the answer\n");
    connection->closeAfterWriting();
    EXPECT_EQ(client.readSome(4096, QDeadlineTimer(DeadlineMs)), QByteArray("the answer\n"));
    EXPECT_TRUE(client.waitForClose(QDeadlineTimer(DeadlineMs)));
    EXPECT_EQ(disconnects_->count(), 1);
}

TEST_F(Conversation, APeerThatLeavesMidRequestEndsTheConnectionOnceKeepingWhatCame)
{
    auto client = std::make_unique<LocalClient>();
    LocalConnection* connection = accept(*client);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(client->writeAll("sta", QDeadlineTimer(DeadlineMs)));
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return disconnects_->count() > 0; }, DeadlineMs))
        << "the end of a peer went unnoticed";
    EXPECT_EQ(received_, QByteArray("sta"));
    // Closing what is already closed says nothing more.
    connection->abort();
    connection->closeAfterWriting();
    EXPECT_EQ(disconnects_->count(), 1);
}

TEST_F(Conversation, AnAnswerToAPeerAlreadyGoneEndsTheConnectionNotTheProgram)
{
    auto client = std::make_unique<LocalClient>();
    LocalConnection* connection = accept(*client);
    ASSERT_NE(connection, nullptr);
    client.reset();
    // Written before the event loop tells of the end: the write itself meets the closed peer
    // (which would raise SIGPIPE and end the whole program if not kept from it).
    connection->write(QByteArray(256 * 1024, 'x'));
    connection->closeAfterWriting();
    ASSERT_TRUE(waitUntil([&] { return disconnects_->count() > 0; }, DeadlineMs));
    EXPECT_EQ(disconnects_->count(), 1);
}

TEST_F(Conversation, AnAnswerLargerThanTheSocketTakesAtOnceArrivesWholeBeforeTheClose)
{
    LocalClient client;
    LocalConnection* connection = accept(client);
    ASSERT_NE(connection, nullptr);
    QByteArray answer;
    for (int i = 0; answer.size() < 4 * 1024 * 1024; ++i)
        answer += QByteArray::number(i) + '\n';
    connection->write(answer);
    connection->closeAfterWriting();

    // The client takes what has come while the listener's event loop sends the rest.
    QByteArray got;
    EXPECT_TRUE(waitUntil(
        [&] {
            got += client.readSome(1 << 16, QDeadlineTimer(0));
            return got.size() >= answer.size();
        },
        DeadlineMs));
    EXPECT_EQ(got.size(), answer.size());
    EXPECT_TRUE(got == answer) << "the answer arrived cut or out of order";
    EXPECT_TRUE(waitUntil([&] { return client.waitForClose(QDeadlineTimer(0)); }, DeadlineMs));
    EXPECT_EQ(disconnects_->count(), 1);
}

TEST_F(Conversation, TheClientGivesUpAtItsDeadlineWhenNobodyAnswers)
{
    LocalClient client;
    LocalConnection* connection = accept(client);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(client.writeAll("status\n", QDeadlineTimer(DeadlineMs)));
    const QDeadlineTimer deadline(200);
    EXPECT_EQ(client.readSome(4096, deadline), QByteArray());
    EXPECT_TRUE(deadline.hasExpired()) << "it gave up before its deadline";
    EXPECT_FALSE(client.waitForClose(QDeadlineTimer(200)));
    // It gave up: the connection itself was never closed.
    ASSERT_TRUE(receivedAtLeast(7));
    EXPECT_EQ(disconnects_->count(), 0);
}

// ---- A few at once; a flood ---------------------------------------------------------------

TEST_F(Conversation, AFewAreServedAtOnceAndOneMoreIsClosedAtOnce)
{
    constexpr int Served = 8;
    std::vector<std::unique_ptr<LocalClient>> clients;
    for (int i = 0; i < Served; ++i) {
        clients.push_back(std::make_unique<LocalClient>());
        ASSERT_TRUE(clients.back()->connectTo(path_, QDeadlineTimer(DeadlineMs)));
    }
    ASSERT_TRUE(waitUntil([&] { return accepted_.connections.size() == Served; }, DeadlineMs));

    LocalClient oneMore;
    ASSERT_TRUE(oneMore.connectTo(path_, QDeadlineTimer(DeadlineMs)));
    EXPECT_TRUE(waitUntil([&] { return oneMore.waitForClose(QDeadlineTimer(0)); }, DeadlineMs))
        << "a connection past the few served was kept open";
    EXPECT_EQ(accepted_.connections.size(), Served);

    // Once one of them ends, the next is served.
    accepted_.connections.first()->abort();
    LocalClient next;
    ASSERT_TRUE(next.connectTo(path_, QDeadlineTimer(DeadlineMs)));
    EXPECT_TRUE(waitUntil([&] { return accepted_.connections.size() == Served + 1; }, DeadlineMs));
}

// The descriptors this process may still open up to `limit`.
int freeDescriptorsBelow(int limit)
{
    int open = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        if (entry.toInt() < limit)
            ++open;
    }
    return limit - open;
}

class LogCounter final
{
public:
    explicit LogCounter(QByteArrayView text) : text_(text.toByteArray())
    {
        counter() = this;
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                LogCounter* self = counter();
                if (message.toUtf8().contains(self->text_))
                    ++self->count;
                self->previous_(type, context, message);
            });
    }
    ~LogCounter() { qInstallMessageHandler(previous_); }
    LogCounter(const LogCounter&) = delete;
    LogCounter& operator=(const LogCounter&) = delete;

    int count = 0;

private:
    static LogCounter*& counter()
    {
        static LogCounter* current = nullptr;
        return current;
    }
    QByteArray text_;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(Conversation, AFloodAtTheDescriptorLimitIsWaitedOutAndTheNextAskerAnswered)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks open a pipe to look at memory: with no descriptor left they
    // report every virtual call as a fault. The plain build runs this case.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    // The listener's user: one line asked, one line answered.
    QObject::connect(&listener_, &LocalListener::connected, &listener_, [](LocalConnection* c) {
        QObject::connect(c, &LocalConnection::disconnected, c, &QObject::deleteLater);
        QObject::connect(c, &LocalConnection::readyRead, c, [c] {
            if (c->read(4096).contains('\n')) {
                c->write("answered\n");
                c->closeAfterWriting();
            }
        });
    });
    struct NoLogAfter
    {
        ~NoLogAfter() { qInstallMessageHandler(nullptr); }
    } noLogAfter;
    const QString log = folder_.filePath(QStringLiteral("logs/panel.log"));
    writeLogTo(log);
    qInfo("before the flood");
    const LogCounter refusals("cannot take a connection");

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path_);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    int done[2];
    int hold[2];
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(hold), 0);

    // Three descriptors left to this process, until the end of the test.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    int limit = 0;
    while (freeDescriptorsBelow(limit) < 3)
        ++limit;
    rlimit low = before;
    low.rlim_cur = rlim_t(limit);
    struct LimitBack
    {
        rlimit before;
        ~LimitBack() { ::setrlimit(RLIMIT_NOFILE, &before); }
    } limitBack{before};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const pid_t flood = ::fork();
    ASSERT_GE(flood, 0);
    if (flood == 0) {
        // Only system calls from here: the child of a Qt program. 2,000 connections, those taken
        // held open until told.
        ::setrlimit(RLIMIT_NOFILE, &before);
        ::close(done[0]);
        ::close(hold[1]);
        for (int i = 0; i < 2000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::close(fd);
        }
        [[maybe_unused]] const ssize_t said = ::write(done[1], "d", 1);
        char byte = 0;
        [[maybe_unused]] const ssize_t heard = ::read(hold[0], &byte, 1); // until the parent closes
        ::_exit(0);
    }
    ::close(done[1]);
    ::close(hold[0]);
    pollfd flooded{done[0], POLLIN, 0};
    ASSERT_TRUE(waitUntil([&] { return ::poll(&flooded, 1, 0) == 1; }, 2 * DeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return refusals.count > 0; }, DeadlineMs))
        << "the listener never ran out of descriptors";
    // However often the event loop turns meanwhile, the listener waits instead of trying again
    // and again: one line for the whole flood.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(refusals.count, 1);

    ::close(hold[1]);
    ::close(done[0]);
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(flood, &status, WNOHANG) == flood; }, DeadlineMs));

    // Descriptors free again: the next asker is answered, at the same low limit. It asks from a
    // thread of its own, as a second launch would from its own process: its waits block.
    std::atomic<bool> asked = false;
    QByteArray answer;
    std::thread asker([&] {
        LocalClient client;
        const QDeadlineTimer deadline(2 * DeadlineMs);
        if (client.connectTo(path_, deadline) && client.writeAll("status\n", deadline)) {
            while (!answer.contains('\n') && !deadline.hasExpired()) {
                const QByteArray more = client.readSome(64, deadline);
                if (more.isEmpty())
                    break;
                answer += more;
            }
        }
        asked = true;
    });
    const bool answered = waitUntil([&] { return asked.load(); }, 3 * DeadlineMs);
    asker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, QByteArray("answered\n"));

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    EXPECT_TRUE(kept.contains("before the flood")) << "the flood rotated the log away";
    EXPECT_LT(kept.count('\n'), 20) << kept.constData();
}

// ---- Names the client finds no one at -----------------------------------------------------

TEST(LocalClientConnect, FindsNoOneWhereNobodyListens)
{
    QTemporaryDir folder;
    struct Case
    {
        const char* name;
        QString path;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"no file", folder.filePath(QStringLiteral("none.socket")), [](const QString&) {}},
        {"a killed panel's socket", folder.filePath(QStringLiteral("stale.socket")),
         [](const QString& path) { makeStaleSocket(path); }},
        {"a regular file", folder.filePath(QStringLiteral("file.socket")),
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"a path too long for a socket", folder.filePath(QString(120, QLatin1Char('s'))),
         [](const QString&) {}},
        {"no path at all", QString(), [](const QString&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.path);
        LocalClient client;
        EXPECT_FALSE(client.connectTo(c.path, QDeadlineTimer(DeadlineMs)));
        EXPECT_EQ(client.readSome(16, QDeadlineTimer(0)), QByteArray());
        EXPECT_FALSE(client.writeAll("show\n", QDeadlineTimer(0)));
    }
}

// ---- A peer of another user ---------------------------------------------------------------

TEST(LocalListenerPeers, APeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can be another user for a moment";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("control.socket"));
    LocalListener listener;
    Accepted accepted(listener);
    ASSERT_FALSE(listener.listen(path).has_value());
    // Open the way the file's mode and the folder's keep shut: the peer check must hold alone.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: the child of a Qt program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        ::send(fd, "status\n", 7, MSG_NOSIGNAL);
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, DeadlineMs) != 1)
            ::_exit(12); // still connected: not refused
        // Closed without a word: an end, or a reset since the request went unread.
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 13);
    }
    int status = 0;
    ASSERT_TRUE(
        waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 2 * DeadlineMs));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no other user, 11: could not connect, "
                                         "12: kept connected, 13: answered";
    EXPECT_TRUE(accepted.connections.isEmpty()) << "another user's connection was handed on";
}

} // namespace
} // namespace quillon::test
