// Start at login on Linux: the XDG autostart entry in a temporary XDG_CONFIG_HOME. Its Exec is
// read back by the Desktop Entry rules (written here on their own, not borrowed from the code
// under test) and must give the same program and folder; the desktop's own validator checks it.
#include "base/program_info.h"
#include "platform/autostart.h"

#include "permissions_enforced.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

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

class StartAtLogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    void TearDown() override
    {
        writable();
        qputenv("XDG_CONFIG_HOME", saved_);
    }

    // Undoes what a case did to the config folder: writable again, and the one in use.
    void writable()
    {
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QFile::setPermissions(autostart(), all);
        QFile::setPermissions(config_.path(), all);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }

    QString autostart() const { return config_.path() + QStringLiteral("/autostart"); }
    QString entry() const
    {
        return autostart() + QLatin1Char('/') + QLatin1String(ApplicationId) +
               QStringLiteral(".desktop");
    }
    QStringList leftInAutostart() const
    {
        return QDir(autostart()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }
    QByteArray entryText() const
    {
        QFile file(entry());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString execValue() const
    {
        for (const QByteArray& line : entryText().split('\n')) {
            if (line.startsWith("Exec="))
                return QString::fromUtf8(line.mid(5));
        }
        return {};
    }

    QTemporaryDir config_;
    QByteArray saved_;
};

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

TEST_F(StartAtLogin, EnabledTellsTheTruthAfterOthersChangedTheEntry)
{
    const struct
    {
        const char* name;
        std::function<void(const QString& entry)> change;
        bool enabled;
    } cases[] = {
        {"untouched", [](const QString&) {}, true},
        {"deleted by someone", [](const QString& path) { QFile::remove(path); }, false},
        {"hidden, the XDG way to disable it",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::Append);
             file.write("Hidden = true\n");
         },
         false},
        {"switched off in GNOME's settings",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::Append);
             file.write("X-GNOME-Autostart-enabled=false\n");
         },
         false},
        {"a Hidden key in another group does not count",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::Append);
             file.write("[Desktop Action Other]\nHidden=true\n");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setStartAtLogin(true, QStringLiteral("/usr/bin/quillon-control"), QString()),
                  std::nullopt);
        c.change(entry());
        EXPECT_EQ(isStartAtLoginEnabled(), c.enabled);
        // Turning it on again makes a working entry, whatever was there.
        ASSERT_EQ(setStartAtLogin(true, QStringLiteral("/usr/bin/quillon-control"), QString()),
                  std::nullopt);
        EXPECT_TRUE(isStartAtLoginEnabled());
        ASSERT_EQ(setStartAtLogin(false, QString(), QString()), std::nullopt);
    }
}

TEST_F(StartAtLogin, AReadOnlyConfigFolderGivesAReasonAndNoEntry)
{
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    const struct
    {
        const char* name;
        std::function<void()> prepare;
        QString named; // the path the reason names
    } cases[] = {
        {"config folder read-only, no autostart folder yet",
         [&] { QFile::setPermissions(config_.path(), readOnly); }, autostart()},
        {"autostart folder read-only",
         [&] {
             QDir().mkpath(autostart());
             QFile::setPermissions(autostart(), readOnly);
         },
         entry()},
        {"a file where the config folder should be",
         [&] {
             QFile file(config_.path() + QStringLiteral("/plain file"));
             file.open(QIODevice::WriteOnly);
             qputenv("XDG_CONFIG_HOME", QFile::encodeName(file.fileName()));
         },
         config_.path() + QStringLiteral("/plain file/autostart")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::optional<QString> reason;
        {
            test::PermissionsEnforced asAnyUser;
            reason = setStartAtLogin(true, QStringLiteral("/usr/bin/quillon-control"), QString());
        }
        ASSERT_TRUE(reason.has_value());
        EXPECT_TRUE(reason->contains(c.named)) << reason->toStdString();
        EXPECT_FALSE(isStartAtLoginEnabled());
        EXPECT_FALSE(QFileInfo::exists(entry()));
        EXPECT_EQ(leftInAutostart(), QStringList()) << "a temporary file was left";
        writable();
    }
}

TEST_F(StartAtLogin, AnEntryThatCannotBeRemovedStaysAndSaysSo)
{
    ASSERT_EQ(setStartAtLogin(true, QStringLiteral("/usr/bin/quillon-control"), QString()),
              std::nullopt);
    QFile::setPermissions(autostart(), QFile::ReadOwner | QFile::ExeOwner);
    std::optional<QString> reason;
    {
        test::PermissionsEnforced asAnyUser;
        reason = setStartAtLogin(false, QString(), QString());
    }
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->contains(entry())) << reason->toStdString();
    EXPECT_TRUE(isStartAtLoginEnabled()) << "the menu would show it off while it still starts";
}

} // namespace
} // namespace quillon
