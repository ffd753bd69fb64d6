#pragma once
// The stand-in bot, copied into a test's application folder where the panel looks for its bot.

#include "temp_app_folder.h"

#include "bot/contract.h"

#include <QFile>
#include <QString>

namespace quillon::test {

// Puts the stand-in bot into the folder under the name the panel starts ("Bot").
inline void installBot(const TempAppFolder& folder)
{
    QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH),
                folder.file(QString::fromLatin1(contract::BotImageName)));
}

} // namespace quillon::test
