#pragma once
// A local stream socket between two processes of one user: the running panel listens, a second
// launch of the program connects, asks and reads the answer. One implementation per OS, each over
// the system's own calls and Qt Core's notifiers, so the program needs no network library: on
// POSIX a Unix-domain socket file only this user can reach (and every peer's user checked); on
// Windows a named pipe whose security descriptor admits this user alone, closed to other
// machines and refused when another process holds the name already.

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quillon {

// One accepted connection, driven by the event loop. Only a LocalListener makes one.
class LocalConnection final : public QObject
{
    Q_OBJECT
public:
    ~LocalConnection() override;

    // What has arrived and was not read yet, at most `maxBytes` of it.
    QByteArray read(qsizetype maxBytes);
    qsizetype bytesAvailable() const;
    // Sends `bytes`: what the peer does not take at once follows from the event loop.
    void write(QByteArrayView bytes);
    // Closes once everything written has gone out.
    void closeAfterWriting();
    // Closes now; what was not sent yet is dropped.
    void abort();

signals:
    void readyRead();
    // Once, when the connection closes: by the peer, by abort() or after closeAfterWriting().
    // What arrived before stays readable.
    void disconnected();

private:
    struct Private;
    friend class LocalListener;
    LocalConnection(std::unique_ptr<Private> d, QObject* parent);

    std::unique_ptr<Private> d_;
};

// The listening end. It serves a few connections at once (8): one more is closed as soon as it
// is taken; and when a connection cannot be taken (no file descriptor or pipe left) it waits
// (100 ms, then longer, at most 1 s) before it tries again, saying so once in the log.
class LocalListener final : public QObject
{
    Q_OBJECT
public:
    explicit LocalListener(QObject* parent = nullptr);
    // Stops listening; on POSIX the socket file goes too.
    ~LocalListener() override;

    // Listens on `name` (POSIX: the socket file's path; Windows: the pipe's name, without
    // \\.\pipe\), reachable by this user only. A socket file left at that path by a process
    // that is gone is replaced; anything else there is left as it is and listening fails, as it
    // does on Windows when another process holds a pipe of that name. Nothing when it listens,
    // otherwise why not, in one line for the log.
    [[nodiscard]] std::optional<QString> listen(const QString& name);

signals:
    // A peer of this user connected. The connection is the listener's child: delete it
    // (deleteLater) once done with it.
    void connected(LocalConnection* connection);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// The asking end, for a short-lived process with nothing else to do: each call waits, at most
// until its deadline.
class LocalClient final
{
public:
    LocalClient();
    ~LocalClient();
    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    // False when nobody listens on `name`, or does not take the connection before `deadline`.
    bool connectTo(const QString& name, QDeadlineTimer deadline);
    // Sends all of `bytes`; false when the peer is gone or the deadline passed first.
    bool writeAll(QByteArrayView bytes, QDeadlineTimer deadline);
    // Waits for bytes and returns at most `maxBytes` of them; empty once the peer has closed or
    // the deadline has passed.
    QByteArray readSome(qsizetype maxBytes, QDeadlineTimer deadline);
    // Waits for the peer to close, dropping what it still sends; false when the deadline passed
    // first.
    bool waitForClose(QDeadlineTimer deadline);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace quillon
