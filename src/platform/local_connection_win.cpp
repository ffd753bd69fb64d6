#include "platform/local_socket_limits.h"
#include "platform/local_socket_win.h"

#include <QPointer>
#include <QWinEventNotifier>

#include <algorithm>

namespace quillon {

using local_socket::ChunkBytes;
using local_socket::ReadBufferLimit;

void LocalConnection::Private::startRead()
{
    if (pipe == INVALID_HANDLE_VALUE || reading.running || received.size() >= ReadBufferLimit)
        return;
    chunk.resize(std::min(ChunkBytes, ReadBufferLimit - received.size()));
    // Its end, at once or later, comes through the event: one way for both.
    if (!::ReadFile(pipe, chunk.data(), DWORD(chunk.size()), nullptr, reading.overlapped()) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        close(); // the peer has gone
        return;
    }
    reading.running = true;
}

void LocalConnection::Private::readEnded()
{
    if (!reading.running)
        return; // cancelled by close() after the event had come
    ::ResetEvent(reading.event());
    DWORD got = 0;
    if (!reading.result(pipe, &got)) {
        close(); // the peer has gone
        return;
    }
    received.append(chunk.constData(), qsizetype(got));
    const QPointer<LocalConnection> alive(q);
    if (got > 0)
        emit q->readyRead();
    if (alive) // the reader may have closed or deleted it meanwhile
        startRead();
}

void LocalConnection::Private::startWrite()
{
    if (pipe == INVALID_HANDLE_VALUE || writing.running)
        return;
    if (unsent.isEmpty()) {
        if (closeWhenSent)
            close();
        return;
    }
    inFlight = std::exchange(unsent, {});
    if (!::WriteFile(pipe, inFlight.constData(), DWORD(inFlight.size()), nullptr,
                     writing.overlapped()) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        close(); // the peer is gone, and with it whoever would have read the rest
        return;
    }
    writing.running = true;
}

void LocalConnection::Private::writeEnded()
{
    if (!writing.running)
        return; // cancelled by close() after the event had come
    ::ResetEvent(writing.event());
    DWORD sent = 0;
    if (!writing.result(pipe, &sent)) {
        close();
        return;
    }
    inFlight.clear();
    startWrite();
}

void LocalConnection::Private::close()
{
    if (pipe == INVALID_HANDLE_VALUE)
        return;
    reading.cancel(pipe);
    writing.cancel(pipe);
    // A notifier may be the one whose signal runs now: it goes from the event loop.
    for (QWinEventNotifier* notifier : {readDone, writeDone}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readDone = writeDone = nullptr;
    // Closed, not disconnected: what was written stays for the peer to read.
    ::CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;
    unsent.clear();
    inFlight.clear();
    emit q->disconnected();
}

LocalConnection::LocalConnection(std::unique_ptr<Private> d, QObject* parent)
    : QObject(parent), d_(std::move(d))
{
    d_->q = this;
    d_->readDone = new QWinEventNotifier(d_->reading.event(), this);
    d_->writeDone = new QWinEventNotifier(d_->writing.event(), this);
    connect(d_->readDone, &QWinEventNotifier::activated, this, [this] { d_->readEnded(); });
    connect(d_->writeDone, &QWinEventNotifier::activated, this, [this] { d_->writeEnded(); });
    // From the event loop: a peer already gone is told of once whoever takes the connection
    // listens.
    QMetaObject::invokeMethod(
        this, [this] { d_->startRead(); }, Qt::QueuedConnection);
}

LocalConnection::~LocalConnection()
{
    if (d_->pipe == INVALID_HANDLE_VALUE)
        return;
    d_->readDone->setEnabled(false);
    d_->writeDone->setEnabled(false);
    // A write the pipe has taken is not undone by the cancel: the answer to Quit, written just
    // before the panel ends, still reaches the asker.
    d_->reading.cancel(d_->pipe);
    d_->writing.cancel(d_->pipe);
    ::CloseHandle(d_->pipe);
}

QByteArray LocalConnection::read(qsizetype maxBytes)
{
    QByteArray taken = d_->received.first(std::min(maxBytes, d_->received.size()));
    d_->received.remove(0, taken.size());
    d_->startRead();
    return taken;
}

qsizetype LocalConnection::bytesAvailable() const
{
    return d_->received.size();
}

void LocalConnection::write(QByteArrayView bytes)
{
    if (d_->pipe == INVALID_HANDLE_VALUE || d_->closeWhenSent)
        return;
    d_->unsent.append(bytes);
    d_->startWrite();
}

void LocalConnection::closeAfterWriting()
{
    if (d_->pipe == INVALID_HANDLE_VALUE)
        return;
    d_->closeWhenSent = true;
    if (!d_->writing.running)
        d_->startWrite();
}

void LocalConnection::abort()
{
    d_->unsent.clear();
    d_->close();
}

} // namespace quillon
