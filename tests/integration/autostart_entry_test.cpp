// The start-at-login entry read back two ways: its Exec by the Desktop Entry rules must give the
// same program and folder, and the desktop's own validator (desktop-file-validate) must take it.
#include "platform/autostart.h"

#include "autostart_folder.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using test::execArguments;
using test::StartAtLogin;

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
