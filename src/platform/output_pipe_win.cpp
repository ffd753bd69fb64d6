// The bot's output pipe on Windows (output_pipe.h). An anonymous pipe cannot be read with a
// time-out or cancelled from another thread; a named pipe opened for overlapped reading can.
#include "platform/output_pipe.h"

#include <atomic>
#include <string>

namespace quillon {

struct OutputPipe::Ends
{
    Handle server;   // the panel's read end, overlapped
    Handle client;   // the bot's write end, inheritable
    Handle readDone; // the event of the read under way
    Handle wake;     // set by interrupt()
    DWORD error = 0;
};

OutputPipe::OutputPipe() : ends_(std::make_unique<Ends>())
{
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\quillon-bot-output-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++made);
    // One instance, made first by this process and opened by it at once: nobody else can take
    // either end of it.
    ends_->server.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, nullptr));
    if (ends_->server.get() == INVALID_HANDLE_VALUE) {
        ends_->server.release();
        ends_->error = GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ends_->client.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    ends_->readDone.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ends_->wake.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (ends_->client.get() == INVALID_HANDLE_VALUE || !ends_->readDone || !ends_->wake) {
        ends_->error = GetLastError();
        if (ends_->client.get() == INVALID_HANDLE_VALUE)
            ends_->client.release();
        ends_->server.reset();
    }
}

OutputPipe::~OutputPipe() = default;

bool OutputPipe::valid() const
{
    return ends_->server != nullptr;
}

int OutputPipe::error() const
{
    return static_cast<int>(ends_->error);
}

HANDLE OutputPipe::writeEnd() const
{
    return ends_->client.get();
}

void OutputPipe::closeWriteEnd()
{
    ends_->client.reset();
}

qint64 OutputPipe::readSome(char* into, qint64 most)
{
    // A write of no bytes ends a read with none: only the pipe's end or an interrupt returns 0.
    for (;;) {
        if (!valid() || WaitForSingleObject(ends_->wake.get(), 0) == WAIT_OBJECT_0)
            return 0;
        OVERLAPPED reading{};
        reading.hEvent = ends_->readDone.get();
        ResetEvent(reading.hEvent);
        if (!ReadFile(ends_->server.get(), into, static_cast<DWORD>(most), nullptr, &reading) &&
            GetLastError() != ERROR_IO_PENDING)
            return 0; // ERROR_BROKEN_PIPE: every writer has gone
        HANDLE waits[] = {reading.hEvent, ends_->wake.get()};
        DWORD got = 0;
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // Interrupted: the read is cancelled and waited for, so it writes nothing later.
            CancelIoEx(ends_->server.get(), &reading);
            GetOverlappedResult(ends_->server.get(), &reading, &got, TRUE);
            return 0;
        }
        if (!GetOverlappedResult(ends_->server.get(), &reading, &got, FALSE))
            return 0;
        if (got > 0)
            return static_cast<qint64>(got);
    }
}

void OutputPipe::interrupt()
{
    if (ends_->wake)
        SetEvent(ends_->wake.get());
}

} // namespace quillon
