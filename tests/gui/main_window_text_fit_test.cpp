// Every text the window really shows fits its label, in the label's own font: the longest
// count, tick, pid, phone line and every status line.
#include "core/bot_supervisor.h"
#include "gui/main_window.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct LongestText
{
    const char* label;
    const char* text;
};

const LongestText kLongestTexts[] = {
    {"messageCountLabel", "No of Massage : 1234567"},
    {"messageCountLabel", "No of Massage : 9999999"},
    {"tickCountLabel", "Label1"},
    {"tickCountLabel", "999999"},
    {"botPidLabel", "9999999"},
    {"startLineLabel", " 999999start.txt"},
    {"startLineLabel", "-2147483647start.txt"},
    {"phoneLabel", "phone:999999999999999       ( 999999)"},
    {"statusLabel", "Status: Stopped"},
    {"statusLabel", "? BOT offline"},
    {"statusLabel", "? Waiting for Session..."},
    {"statusLabel", "? BOT READY (GREEN)"},
    {"statusLabel", "? BOT stopped unexpectedly"},
    {"statusLabel", "? BOT keeps crashing: stopped"},
};

TEST(MainWindowTextFit, EveryShownTextFitsItsLabel)
{
    QTemporaryDir folder;
    SupervisorOptions options;
    options.appFolder = folder.path();
    BotSupervisor supervisor(options);
    MainWindow window(supervisor);

    for (const LongestText& row : kLongestTexts) {
        SCOPED_TRACE(row.text);
        const auto* label = window.findChild<QLabel*>(QLatin1String(row.label));
        ASSERT_NE(label, nullptr) << row.label;
        const int needed = QFontMetrics(label->font()).horizontalAdvance(QLatin1String(row.text));
        EXPECT_LE(needed, label->contentsRect().width())
            << row.label << " in " << label->font().family().toStdString() << " "
            << label->font().pointSizeF() << " pt";
    }
}

} // namespace
} // namespace quillon
