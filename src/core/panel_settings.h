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
    // "HealthCheckSeconds": how often the panel asks a ready bot whether it answers; 30 when
    // missing or not a whole number of seconds; 0 turns the checks off.
    std::chrono::seconds healthCheckInterval() const;
    // "RestartAfterSeconds": how long a bot may not answer before AutoRestart restarts it; 120
    // when missing or not a whole number of seconds.
    std::chrono::seconds restartAfterSilence() const;

private:
    // A key counts as on when its value is a number equal to 1; missing, it is off.
    bool isOn(QLatin1String key) const;
    std::chrono::seconds seconds(QLatin1String key, std::chrono::seconds fallback) const;

    QString settingsFile_;
};

} // namespace quillon
