// The panel's settings: which key answers which question, and that each question reads the file.
#include "core/panel_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

class PanelSettingsTest : public ::testing::Test
{
protected:
    void write(const QByteArray& content)
    {
        QFile out(file_);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }

    QTemporaryDir dir_;
    QString file_ = dir_.path() + QStringLiteral("/conf.ini");
    PanelSettings settings_{file_};
};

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        EXPECT_EQ(settings_.startsBotAtLaunch(), c.startsAtLaunch);
        EXPECT_EQ(settings_.restartsBotAfterUnexpectedEnd(), c.restartsAfterEnd);
    }
}

TEST_F(PanelSettingsTest, AMissingFileTurnsEverythingOff)
{
    EXPECT_FALSE(settings_.startsBotAtLaunch());
    EXPECT_FALSE(settings_.restartsBotAfterUnexpectedEnd());
}

} // namespace
} // namespace quillon
