// What a second launch (or anything else that reaches the panel's socket) says: any bytes give a
// command or a refusal. A command is only ever the exact bytes that ask for it, and a refusal's
// log line stays one short line. The panel's own answer to --status reads back to itself.
#include "launch/control_message.h"

#include "fuzz_check.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::string shown = fuzz::printable(bytes.toStdString());

    const ControlRequest request = parseControlMessage(bytes);
    if (const auto* command = std::get_if<ControlCommand>(&request)) {
        FUZZ_EXPECT(controlMessageFor(*command) == bytes, "taken as a command: " + shown);
        FUZZ_EXPECT(controlMessageEnded(bytes), "a command the reader would not stop at: " + shown);
    } else {
        const QString& detail = std::get<ControlRefusal>(request).detail;
        FUZZ_EXPECT(!detail.contains(QLatin1Char('\n')) && !detail.contains(QLatin1Char('\r')) &&
                        detail.size() <= 200,
                    "refusal detail: " + detail.toStdString());
    }
    FUZZ_EXPECT(bytes.size() <= ControlMessageLimit || std::holds_alternative<ControlRefusal>(request),
                "an oversized request was taken: " + shown);

    // The status answer: whatever a reply's bytes are, reading never crashes; and a status the
    // panel writes (its phone and state taken from the input, its times from its size, in whole
    // seconds as the answer gives them) reads back unchanged.
    std::optional<PanelStatus> read = parseStatusReply(bytes);
    if (read)
        FUZZ_EXPECT(parseStatusReply(statusReply(*read)) == read, "status reply: " + shown);
    const qsizetype half = bytes.size() / 2;
    const QDateTime since =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(size) * 86413 % 4102444800);
    const QDateTime nextRestart =
        size % 3 == 0 ? QDateTime() : since.addSecs(static_cast<qint64>(size) * 61);
    const PanelStatus made{QString::fromUtf8(bytes.left(half)),
                           QString::fromUtf8(bytes.mid(half)),
                           static_cast<qint64>(size) * 7,
                           (size % 2) == 1,
                           since,
                           nextRestart};
    FUZZ_EXPECT(parseStatusReply(statusReply(made)) == made, "status written for: " + shown);
    FUZZ_EXPECT(!statusReply(made).chopped(1).contains('\n'), "a status reply of two lines");
    return 0;
}
