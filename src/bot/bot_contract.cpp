#include "bot/bot_contract.h"

#include <QFile>
#include <QFileInfo>

namespace quillon {

QString AppPath(const QString& appFolder, const char* suffix)
{
    return appFolder + QLatin1String(suffix);
}

QString ListedName(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
#ifdef _WIN32
    // A hidden or system file is not listed by the bot's conventions on Windows.
    if (info.isHidden())
        return {};
#endif
    return info.fileName();
}

bool DeleteMarker(const QString& path)
{
    return QFile::remove(path);
}

} // namespace quillon
