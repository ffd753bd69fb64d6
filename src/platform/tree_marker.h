#pragma once
// The mark a launch leaves in its bot's environment, inherited by everything the bot starts:
// `QUILLON_BOT_TREE=<panel pid>-<launch number>-<folder tag>`. It tells the bot's processes
// from any other (a script bot runs as its interpreter, a bot may exec another program), which
// panel launched them and for which application folder, so that a later panel of that folder
// finds what a killed one left and never what a panel of another folder runs.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillon {

// The variable's name, with its '='.
inline constexpr QByteArrayView TreeMarkerName = "QUILLON_BOT_TREE=";

// The whole environment entry for a launch by the panel `panelPid` in `appFolder`.
QByteArray treeMarker(qint64 panelPid, int launch, const QString& appFolder);

// A short tag for the folder, the same for every spelling of it (links, "." parts).
QByteArray treeMarkerFolderTag(const QString& appFolder);

struct TreeMarker
{
    qint64 panelPid = 0;
    QByteArray folderTag;
};

// What a marker's value (the part after '=') says; nothing when it is not one.
std::optional<TreeMarker> parseTreeMarker(QByteArrayView value);

} // namespace quillon
