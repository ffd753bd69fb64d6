#pragma once
// The bot's files as the panel reaches them: their paths in the application folder and the test
// for a marker file. Their names are in contract.h, which the bot shares.

#include "bot/contract.h"

#include <QString>

namespace quillon {

// The application folder, a slash and `name` (one of contract.h's), built anew at each use.
QString appPath(const QString& appFolder, const char* name);

// The marker test: the name of the ordinary file at `path` ("start.txt"), or an empty text when
// there is none. A folder of that name counts as absent.
QString listedName(const QString& path);
inline bool isPresent(const QString& path)
{
    return !listedName(path).isEmpty();
}

} // namespace quillon
