// A file the bot controls, read whole with a size limit: any content within the limit comes back
// byte for byte, anything past it is refused, never cut short. The first input byte picks the
// limit, so that files sit on either side of it.
#include "bot/file_text.h"

#include "fuzz_check.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const quillon::fuzz::ScratchFile marker(QStringLiteral("qr.txt"));
    if (size == 0)
        return 0;
    const qint64 limit = data[0] * 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    marker.write(bytes);

    const std::optional<QByteArray> read = quillon::readWholeFile(marker.path(), limit);
    const std::string shown = std::to_string(bytes.size()) + " bytes, limit " +
                              std::to_string(limit);
    if (bytes.size() <= limit) {
        FUZZ_EXPECT(read.has_value(), "refused within the limit: " + shown);
        FUZZ_EXPECT(read && *read == bytes, "not the file's bytes: " + shown);
    } else {
        FUZZ_EXPECT(!read.has_value(), "taken past the limit: " + shown);
    }
    return 0;
}
