#include "bot/bot_contract.h"

#include <QFileInfo>

namespace quillon {

QString appPath(const QString& appFolder, const char* name)
{
    return appFolder + QLatin1Char('/') + QLatin1String(name);
}

QString listedName(const QString& path)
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

} // namespace quillon
