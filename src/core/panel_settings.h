#pragma once
// The panel's own settings, kept in section "quillon" of the settings file beside the bot
// (conf.ini). Each key is named here once. Every question reads the file afresh, so that a
// change to it counts without restarting the panel.

#include <QLatin1String>
#include <QString>

#include <chrono>

namespace quillon {

class PanelSettings final
{
public:
    // `settingsFile`: the whole path of conf.ini.
    explicit PanelSettings(QString settingsFile);

    // "Autostrat": the panel presses Start as it comes up.
    bool startsBotAtLaunch() const;
    // "AutoRestart": the bot is started again after it ends unexpectedly, or after it stopped
    // answering for restartAfterSilence().
    bool restartsBotAfterUnexpectedEnd() const;
    // "HealthCheckSeconds": how often the panel asks a ready bot whether it answers: 0 turns the
    // checks off, else `shortest` to an hour; 30 when missing.
    std::chrono::seconds healthCheckInterval(std::chrono::seconds shortest) const;
    // "RestartAfterSeconds": how long a bot may not answer before AutoRestart restarts it:
    // `shortest` to a day; 120 when missing.
    std::chrono::seconds restartAfterSilence(std::chrono::seconds shortest) const;
    // For both: a value that is no whole number of seconds (or is negative) counts as missing,
    // one out of range as the nearest end of it; the log names the key, the value refused and
    // what is used instead.

private:
    // A key counts as on when its value is a number equal to 1; missing, it is off.
    bool isOn(QLatin1String key) const;
    struct SecondsRange
    {
        std::chrono::seconds fallback;
        std::chrono::seconds shortest;
        std::chrono::seconds longest;
        bool zeroTurnsOff;
    };
    std::chrono::seconds seconds(QLatin1String key, const SecondsRange& range) const;

    QString settingsFile_;
};

} // namespace quillon
