// Start at login on Linux: the XDG autostart entry in a temporary XDG_CONFIG_HOME, changed
// behind the panel's back and in folders it may not write. The entry read back against the
// desktop's own validator is in integration/autostart_entry_test.cpp.
#include "platform/autostart.h"

#include "autostart_folder.h"
#include "permissions_enforced.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using test::StartAtLogin;

// Each row starts from a freshly written entry, changes it directly on disk and asks again, so the
// answer has to come from the file as it stands, not from what the last setStartAtLogin call did.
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
             // Append puts the line after all that the entry already holds, so it falls into the
             // entry's last group. The blanks around the equals sign must not stop the key from
             // counting.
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
             // The new group header comes first, so the Hidden key below it belongs to that group
             // and the entry stays enabled.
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
        // For the two rows that switched the entry off with an added line, this holds only if the
        // second call ended that line's effect; for the deleted row, only if it made the file
        // again.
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
             // Opening for writing creates an empty file. No folder can be made below a regular
             // file, so this row fails for root too, whatever the permissions.
             QFile file(config_.path() + QStringLiteral("/plain file"));
             file.open(QIODevice::WriteOnly);
             qputenv("XDG_CONFIG_HOME", QFile::encodeName(file.fileName()));
         },
         config_.path() + QStringLiteral("/plain file/autostart")},
    };
    // The order of the rows counts: the first needs the autostart folder to be absent, and the
    // second creates it, which a config folder still read-only from the first would prevent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::optional<QString> reason;
        {
            // The inner scope holds just the call under test, so a root run has its capabilities
            // back for the checks and for the next row's preparation.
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
    // Deleting a file takes write permission on its folder, not on the file. Read and execute
    // stay, so the entry can still be found and read afterwards.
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
