/*
 * Turns a socket's path into a filled-in Unix-domain address, or into the reason why it cannot be
 * one, so a caller checks which of the two the variant holds before using it.
 */
#include "platform/local_socket_posix.h"

#include <QFile>

namespace quillon::local_socket {

std::variant<sockaddr_un, QString> addressOf(const QString& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    if (path.isEmpty())
        return QStringLiteral("a local socket needs a path");
    if (path.contains('\0'))
        return QStringLiteral("a local socket's path cannot hold a NUL character");
    // Equality is refused too, since the zeroed array must keep one byte for the final NUL: with
    // 108 bytes, 107 fit.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return QStringLiteral("the path %1 is %2 bytes long; a local socket's holds at most %3")
            .arg(name)
            .arg(path.size())
            .arg(sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

} // namespace quillon::local_socket
