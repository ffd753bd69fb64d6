// The start-at-login entry read back two ways: its Exec by the Desktop Entry rules (written here
// on their own, not borrowed from the code under test) must give the same program and folder,
// and the desktop's own validator (desktop-file-validate) must take it.
#include "platform/autostart.h"

#include "autostart_folder.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using test::StartAtLogin;

// The arguments of an Exec value as a launcher reads them: the string escapes first (\s \n \t \r
// \\), then the quoting (a quoted argument takes \" \` \$ \\ as escapes), then %% is one %.
QStringList execArguments(const QString& value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        const QString known = QStringLiteral("sntr\\");
        const QString meant = QStringLiteral(" \n\t\r\\");
        unescaped += known.contains(next) ? meant[known.indexOf(next)] : QChar(u'\\');
        if (!known.contains(next))
            unescaped += next;
    }
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size() &&
                QStringLiteral("\"`$\\").contains(unescaped[i + 1]))
                current += unescaped[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u' ') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments << current;
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

TEST_F(StartAtLogin, EntryStartsTheSameProgramWithTheSameFolderThenGoes)
{
    const QString program = QStringLiteral("/opt/quillon 'panel'/quillon-control");
    const struct
    {
        const char* name;
        QString folder;
    } cases[] = {
        {"no folder given", QString()},
        {"blanks and quotes", QStringLiteral("/home/ana/my 'bots' \"one\"")},
        {"shell and field-code characters", QStringLiteral("/tmp/$HOME`id`;&|<>*?#()~ %f %%u")},
        {"backslashes, a tab and a line break",
         QStringLiteral("/tmp/back\\slash\\\\tab\tline\nend")},
        {"letters beyond ASCII", QStringLiteral("/srv/Ünïcødé ボット")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setStartAtLogin(true, program, c.folder), std::nullopt);
        EXPECT_TRUE(isStartAtLoginEnabled());
        QStringList expected{program};
        if (!c.folder.isEmpty())
            expected << QStringLiteral("--folder") << c.folder;
        EXPECT_EQ(execArguments(execValue()), expected) << execValue().toStdString();
        QProcess validator;
        validator.start(QStringLiteral("desktop-file-validate"), {entry()});
        ASSERT_TRUE(validator.waitForFinished()) << "desktop-file-validate is missing";
        EXPECT_EQ(validator.exitCode(), 0) << validator.readAllStandardOutput().toStdString();
        EXPECT_TRUE(entryText().contains("\nX-GNOME-Autostart-Delay="));

        ASSERT_EQ(setStartAtLogin(false, program, c.folder), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(entry()));
        EXPECT_FALSE(isStartAtLoginEnabled());
    }
    EXPECT_EQ(leftInAutostart(), QStringList()) << "a temporary file was left";
}

} // namespace
} // namespace quillon
