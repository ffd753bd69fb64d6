// "Start at login" in the tray menu against a private config folder: it writes the entry that
// starts this program in this folder, shows the truth each time the menu opens, and says so when
// the folder cannot be written.
#include "box_recorder.h"
#include "gui_fixtures.h"
#include "permissions_enforced.h"
#include "temp_app_folder.h"

#include "base/program_info.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMetaObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::findControl;
using test::PermissionsEnforced;
using test::supervisorOptions;
using test::TempAppFolder;

// Works the Start at login item of a real tray menu and checks both its tick and the autostart
// entry on disk. The fixture turns XDG_CONFIG_HOME to a temporary folder in its constructor body,
// after desktop has been built, so the tests rely on the config folder being looked up when the
// item is used. Triggering the item writes or removes the entry, and opening the menu reads the
// tick afresh.
class MainWindowStartAtLogin : public ::testing::Test
{
protected:
    MainWindowStartAtLogin()
    {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    ~MainWindowStartAtLogin() override { qputenv("XDG_CONFIG_HOME", saved_); }

    QString entry() const
    {
        return config_.path() + QStringLiteral("/autostart/") +
               QString::fromLatin1(ApplicationId) + QStringLiteral(".desktop");
    }
    // A missing entry gives empty text, so a failed write shows up as a failed check on the
    // contents.
    QByteArray entryText() const
    {
        QFile file(entry());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QMenu* menu() { return desktop.trayMenu(); }
    QAction* item()
    {
        for (QAction* action : menu()->actions()) {
            if (action->text() == QLatin1String("Start at login"))
                return action;
        }
        // Throwing fails the test here, where a null item would crash its callers.
        throw std::runtime_error("no Start at login item");
    }
    // What the user sees when the menu opens.
    bool shownChecked()
    {
        // The menu is never popped up, so its signal is raised by hand to make it refresh the
        // tick.
        QMetaObject::invokeMethod(menu(), "aboutToShow");
        return item()->isChecked();
    }

    QByteArray saved_;
    QTemporaryDir config_;
    TempAppFolder folder;
    BoxRecorder boxes;
    DesktopIntegration desktop{{QStringLiteral("/opt/quillon/quillon-control"), folder.path()}};
};

TEST_F(MainWindowStartAtLogin, CheckingWritesTheEntryAndUncheckingRemovesIt)
{
    EXPECT_FALSE(shownChecked());
    item()->trigger();
    EXPECT_TRUE(item()->isChecked());
    const QByteArray text = entryText();
    EXPECT_TRUE(text.contains("/opt/quillon/quillon-control")) << text.toStdString();
    EXPECT_TRUE(text.contains("--folder")) << text.toStdString();
    EXPECT_TRUE(text.contains(QFile::encodeName(QFileInfo(folder.path()).fileName())))
        << text.toStdString();
    EXPECT_TRUE(boxes.boxes.empty());

    item()->trigger();
    EXPECT_FALSE(item()->isChecked());
    EXPECT_FALSE(QFile::exists(entry()));
}

TEST_F(MainWindowStartAtLogin, TheMenuShowsTheTruthWhenItOpens)
{
    item()->trigger();
    // The entry goes without the item being told, so only reopening the menu can correct its tick.
    ASSERT_TRUE(QFile::remove(entry()));
    EXPECT_FALSE(shownChecked()) << "the entry someone removed still shows checked";
}

TEST_F(MainWindowStartAtLogin, AReadOnlyConfigFolderSaysSoAndStaysUnchecked)
{
    // Without write permission no autostart folder can be made inside it.
    QFile::setPermissions(config_.path(), QFile::ReadOwner | QFile::ExeOwner);
    {
        const PermissionsEnforced asAUser;
        item()->trigger();
    }
    // The temporary folder needs its write permission back to be cleaned up.
    QFile::setPermissions(config_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(item()->isChecked());
    EXPECT_FALSE(QFile::exists(entry()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.front().icon, BoxIcon::Error);
    EXPECT_FALSE(boxes.boxes.front().text.isEmpty());
}

} // namespace
} // namespace quillon
