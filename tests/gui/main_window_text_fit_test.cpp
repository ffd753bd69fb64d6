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
    window.buildControls();

    std::vector<LongestText> rows(std::begin(kLongestTexts), std::end(kLongestTexts));
    // The captions the labels carry before the first tick and the first launch.
    const QByteArray tickCaption = PanelDisplay{}.tickCount.toLatin1();
    const QByteArray pidCaption = PanelDisplay{}.botPid.toLatin1();
    rows.push_back({"tickCountLabel", tickCaption.constData()});
    rows.push_back({"botPidLabel", pidCaption.constData()});
    for (const LongestText& row : rows) {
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
