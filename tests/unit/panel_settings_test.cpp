// The panel's settings: which key answers which question, and that each question reads the file.
#include "core/panel_settings.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace quillon {
namespace {

class PanelSettingsTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this function,
    // not the calling test. The file closes on return, so the content is on disk before the
    // settings are asked.
    void write(const QByteArray& content)
    {
        QFile out(file_);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }

    QTemporaryDir dir_;
    QString file_ = dir_.path() + QStringLiteral("/conf.ini");
    // Made once with the path, before the file exists, so the answers after each write() show that
    // the file is read at the time of the question. It depends on file_, which depends on dir_:
    // the order of declaration matters.
    PanelSettings settings_{file_};
};

// A switch is on when its value is numerically 1, so "1.0" counts while "2" and "yes" do not, and
// the key must stand in the [quillon] section. Each row sets both expectations, so a question that
// read the other's key would fail.
TEST_F(PanelSettingsTest, EachQuestionHasItsOwnKey)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        bool startsAtLaunch;
        bool restartsAfterEnd;
    } cases[] = {
        {"neither key", "[quillon]\nOther=1\n", false, false},
        {"Autostrat alone", "[quillon]\nAutostrat=1\n", true, false},
        {"AutoRestart alone", "[quillon]\nAutoRestart=1\n", false, true},
        {"both", "[quillon]\nAutostrat=1\nAutoRestart=1.0\n", true, true},
        {"the spelling Autostart is not the key", "[quillon]\nAutostart=1\n", false, false},
        {"a value that is not one", "[quillon]\nAutostrat=2\nAutoRestart=yes\n", false, false},
        {"the keys in another section", "[bot]\nAutostrat=1\nAutoRestart=1\n", false, false},
    };
    // All rows go through the same settings object, so an answer remembered from an earlier row
    // would show up as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        EXPECT_EQ(settings_.startsBotAtLaunch(), c.startsAtLaunch);
        EXPECT_EQ(settings_.restartsBotAfterUnexpectedEnd(), c.restartsAfterEnd);
    }
}

// The log lines written while it lives.
class LogLines final
{
public:
    LogLines()
    {
        // The list is static and outlives each LogLines object, so lines from the row before must
        // be dropped first.
        lines().clear();
        previous_ = qInstallMessageHandler(&LogLines::record);
    }
    // Puts back whichever handler was active before. Until then record() keeps the lines to itself
    // and passes nothing on.
    ~LogLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList written;
        return written;
    }

private:
    // Qt takes a plain function pointer as its handler, so this must be static, and so must the
    // list it fills.
    static void record(QtMsgType, const QMessageLogContext&, const QString& line)
    {
        lines() << line;
    }
    QtMessageHandler previous_ = nullptr;
};

// A number outside the range moves to the nearest limit, while text that is no whole number, or a
// negative one, gives the default. So "1" becomes 5 and 10, and "-5" becomes 30 and 120.
// 99999999999 still fits in 64 bits and is cut to 3600 and 86400; the much longer row of nines
// does not fit and counts as no number.
TEST_F(PanelSettingsTest, SecondsOutOfRangeOrNoNumberAreReplacedAndTheLogSaysSo)
{
    using std::chrono::seconds;
    // Checks: 0 is off, else 5 s to an hour (30 when missing). Restarts: 10 s to a day (120).
    struct Case
    {
        QByteArray value; // empty: the key is missing
        qint64 checkEvery;
        qint64 restartAfter;
    } cases[] = {
        {"", 30, 120},
        {"0", 0, 10},
        {"1", 5, 10},
        {"5", 5, 10},
        {"10", 10, 10},
        {"45", 45, 45},
        {" 45 ", 45, 45},
        {"3600", 3600, 3600},
        {"3601", 3600, 3601},
        {"86400", 3600, 86400},
        {"99999999999", 3600, 86400},
        {"-5", 30, 120},
        {"abc", 30, 120},
        {"2.5", 30, 120},
        {"99999999999999999999999", 30, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.isEmpty() ? "missing" : c.value.constData());
        write(c.value.isEmpty() ? QByteArray("[quillon]\n")
                                : "[quillon]\nHealthCheckSeconds=" + c.value +
                                      "\nRestartAfterSeconds=" + c.value + "\n");
        // Created anew for each row and before the two questions, so it holds just the lines they
        // cause.
        const LogLines log;
        // The argument is the lowest interval allowed. Each question is asked once and in this
        // order, because the expected lines below are compared by position.
        EXPECT_EQ(settings_.healthCheckInterval(seconds(5)).count(), c.checkEvery);
        EXPECT_EQ(settings_.restartAfterSilence(seconds(10)).count(), c.restartAfter);
        // A line for each value not used as written, naming the key, the value and the use.
        const QString written = QString::fromLatin1(c.value).trimmed();
        QStringList expected;
        // A line is expected only where the value in use differs from the one written: "45" gives
        // none, "0" one for the restart alone, "abc" one for each key. A missing key takes its
        // default silently.
        if (!written.isEmpty() && QString::number(c.checkEvery) != written)
            expected << QStringLiteral("HealthCheckSeconds=%1").arg(written) +
                            QStringLiteral(" is not a whole number of seconds from 5 to 3600 (or "
                                           "0: off); %1 s is used instead")
                                .arg(c.checkEvery);
        if (!written.isEmpty() && QString::number(c.restartAfter) != written)
            expected << QStringLiteral("RestartAfterSeconds=%1").arg(written) +
                            QStringLiteral(" is not a whole number of seconds from 10 to 86400; %1 "
                                           "s is used instead")
                                .arg(c.restartAfter);
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(LogLines::lines().size(), expected.size())
            << LogLines::lines().join(QLatin1Char('\n')).toStdString();
        for (qsizetype line = 0; line < expected.size(); ++line)
            EXPECT_EQ(LogLines::lines()[line], QStringLiteral("conf.ini: ") + expected[line]);
    }
}

// No write() is called, and each test has its own folder, so conf.ini does not exist here.
TEST_F(PanelSettingsTest, AMissingFileTurnsEverythingOff)
{
    EXPECT_FALSE(settings_.startsBotAtLaunch());
    EXPECT_FALSE(settings_.restartsBotAfterUnexpectedEnd());
}

} // namespace
} // namespace quillon
