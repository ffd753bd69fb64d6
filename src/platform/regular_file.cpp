#include "platform/regular_file.h"

#include <algorithm>

namespace quillon {

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    const std::unique_ptr<QFile> file = openRegularFile(path);
    if (!file || file->size() > maxBytes)
        return std::nullopt;
    // One byte past what the size promised: a file that grew after the size was taken, beyond
    // the limit, is too large too; one that grows without end is not followed.
    QByteArray bytes = file->read(std::min(maxBytes, file->size()) + 1);
    // read hands back what it got before a failure; a part of the text is not the text.
    if (file->error() != QFileDevice::NoError || bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace quillon
