#pragma once
// Looking at the bots a test started, through /proc: whether one still runs, its browser
// children, and killing what a test leaves behind.

#include "bot/contract.h"

#include <QList>
#include <QString>

namespace quillon::test {

// The names the stand-in bot and its browser child run under, as the panel knows them.
inline const QString BotName = QString::fromLatin1(contract::BotImageName);
inline const QString BrowserName = QString::fromLatin1(contract::BrowserImageName);

// A text entry of /proc/<pid>/ ("comm", "stat"), trimmed; empty when the process is gone.
QString procText(qint64 pid, const char* entry);

// Alive and not a zombie waiting for its parent.
bool isRunning(qint64 pid);

// Processes whose parent is `parent` and whose name is `name`.
QList<qint64> childrenNamed(qint64 parent, const QString& name);

// Kills `pid` with SIGKILL if it still runs under `name`: a test's leftover, never a stranger
// that has since taken the number.
void killIfNamed(qint64 pid, const QString& name);

} // namespace quillon::test
