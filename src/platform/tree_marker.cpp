/*
 * Builds the environment entry that marks a launch's processes and reads its value back, with '-'
 * as the separator between the three fields.
 */
#include "platform/tree_marker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace quillon {

QByteArray treeMarkerFolderTag(const QString& appFolder)
{
    QString path = QFileInfo(appFolder).canonicalFilePath();
    if (path.isEmpty()) // a folder that is gone: as it was written
        path = QDir::cleanPath(QFileInfo(appFolder).absoluteFilePath());
    // Hex digits hold no '-', so the tag cannot upset the split in parseTreeMarker; 16 of them
    // keep 64 bits of the hash.
    return QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray treeMarker(qint64 panelPid, int launch, const QString& appFolder)
{
    return TreeMarkerName.toByteArray() + QByteArray::number(panelPid) + '-' +
           QByteArray::number(launch) + '-' + treeMarkerFolderTag(appFolder);
}

std::optional<TreeMarker> parseTreeMarker(QByteArrayView value)
{
    const QList<QByteArray> parts = value.toByteArray().split('-');
    if (parts.size() != 3 || parts[2].isEmpty())
        return std::nullopt;
    bool pidOk = false;
    bool launchOk = false;
    const qint64 pid = parts[0].toLongLong(&pidOk);
    // The launch number must parse but is then dropped: "812-3-ab" gives pid 812 and tag "ab".
    parts[1].toInt(&launchOk);
    if (!pidOk || !launchOk || pid <= 0)
        return std::nullopt;
    return TreeMarker{pid, parts[2]};
}

} // namespace quillon
