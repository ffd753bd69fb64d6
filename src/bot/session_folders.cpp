#include "bot/session_folders.h"

#include "bot/bot_contract.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace quillon {

void removeStoredSession(const QString& appFolder)
{
    for (const char* folder : {contract::SessionAuthFolder, contract::SessionCacheFolder}) {
        // remove_all never follows a link out of the folder: a link is removed, not its target.
        std::error_code ignored;
        const QByteArray path = QFile::encodeName(appPath(appFolder, folder));
        std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
    }
}

} // namespace quillon
