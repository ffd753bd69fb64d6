// The XDG autostart entry: $XDG_CONFIG_HOME/autostart/<application id>.desktop.
#include "platform/autostart.h"

#include "base/program_info.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace quillon {
namespace {

QString configHome()
{
    // A relative path there is invalid and is ignored, as the XDG base directory rules say.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString autostartFolder()
{
    return configHome() + QStringLiteral("/autostart");
}

QString entryPath()
{
    return autostartFolder() + QLatin1Char('/') + QLatin1String(ApplicationId) +
           QStringLiteral(".desktop");
}

// One argument of the Exec key in double quotes, with ", `, $ and \ escaped by a backslash and a
// literal % doubled, so no path can break out of it or be taken for a field code.
QString execArgument(const QString& argument)
{
    QString quoted(QLatin1Char('"'));
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        else if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The escapes every string value of a desktop file gets, read back before the Exec quoting: a
// backslash doubles again, and line breaks and tabs are written out.
QString escapedValue(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QByteArray entryText(const QString& program, const QString& folderArgument)
{
    QString exec = execArgument(program);
    if (!folderArgument.isEmpty())
        exec += QStringLiteral(" --folder ") + execArgument(folderArgument);
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Quillon Control\n"
                                  "Comment=Tray panel of the messaging bot\n"
                                  "Exec=%1\n"
                                  "Icon=%2\n"
                                  "Terminal=false\n"
                                  "StartupNotify=false\n")
                       .arg(escapedValue(exec), QLatin1String(ApplicationId));
    // A tray program wants the tray to be there first: GNOME waits the delay, KDE starts it
    // after its panel, LXQt once a tray exists. Otherwise the window would show at login.
    text += QStringLiteral("X-GNOME-Autostart-Delay=2\n"
                           "X-KDE-autostart-after=panel\n"
                           "X-LXQt-Need-Tray=true\n");
    return text.toUtf8();
}

// Whether the entry's main group turns it off: Hidden=true (the XDG way to disable an autostart
// entry) or GNOME's own switch.
bool entryDisabled(const QByteArray& text)
{
    bool inMainGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

std::optional<QString> writeEntry(const QString& program, const QString& folderArgument)
{
    // mkpath cannot say why it failed; the user should be told.
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(autostartFolder()).toStdString(), error);
    if (error)
        return QStringLiteral("The folder %1 could not be made: %2.")
            .arg(autostartFolder(), QString::fromLocal8Bit(error.message()));
    // Written whole to a temporary file and renamed: the desktop never reads half an entry.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(program, folderArgument)) < 0 ||
        !file.commit())
        return QStringLiteral("%1 could not be written: %2.").arg(entryPath(), file.errorString());
    return std::nullopt;
}

} // namespace

bool isStartAtLoginEnabled()
{
    QFile entry(entryPath());
    return entry.open(QIODevice::ReadOnly) && !entryDisabled(entry.readAll());
}

std::optional<QString> setStartAtLogin(bool enabled, const QString& program,
                                       const QString& folderArgument)
{
    if (enabled)
        return writeEntry(program, folderArgument);
    QFile entry(entryPath());
    if (entry.exists() && !entry.remove())
        return QStringLiteral("%1 could not be removed: %2.").arg(entryPath(), entry.errorString());
    return std::nullopt;
}

} // namespace quillon
