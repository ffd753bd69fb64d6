// The counter's last line: any bytes in the file give the tail reader the same answer as the
// reader that walks the whole file line by line, and a found line holds no line ending.
#include "bot/file_text.h"

#include "fuzz_check.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using quillon::LastLine;

std::string describe(const LastLine& line)
{
    const char* status = line.status == LastLine::Status::Found     ? "Found"
                         : line.status == LastLine::Status::NoLines ? "NoLines"
                                                                    : "Unreadable";
    return std::string(status) + " '" + quillon::fuzz::printable(line.text.toStdString()) + "'";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const quillon::fuzz::ScratchFile counter(QStringLiteral("message-counter.txt"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    counter.write(bytes);

    const LastLine tail = quillon::readLastLine(counter.path());
    const LastLine lines = quillon::readLastLineByLines(counter.path());

    FUZZ_EXPECT(tail.status == lines.status && tail.text == lines.text,
                "tail " + describe(tail) + ", lines " + describe(lines));
    FUZZ_EXPECT(lines.status ==
                    (bytes.isEmpty() ? LastLine::Status::NoLines : LastLine::Status::Found),
                describe(lines));
    FUZZ_EXPECT(!tail.text.contains('\r') && !tail.text.contains('\n'), describe(tail));
    if (tail.status == LastLine::Status::Found) {
        bool atTheEnd = false;
        for (const char* ending : {"", "\n", "\r", "\r\n"})
            atTheEnd = atTheEnd || bytes.endsWith(tail.text + ending);
        FUZZ_EXPECT(atTheEnd, describe(tail));
    }
    return 0;
}
