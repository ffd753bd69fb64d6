#pragma once
// The panel's own settings, kept in section "quillon" of the settings file beside the bot
// (conf.ini). Each key is named here once. Every question reads the file afresh, so that a
// change to it counts without restarting the panel.

#include <QLatin1String>
#include <QString>

namespace quillon {

class PanelSettings final
{
public:
    // `settingsFile`: the whole path of conf.ini.
    explicit PanelSettings(QString settingsFile);

    // "Autostrat": the panel presses Start as it comes up.
    bool startsBotAtLaunch() const;
    // "AutoRestart": the bot is started again after it ends unexpectedly.
    bool restartsBotAfterUnexpectedEnd() const;

private:
    // A key counts as on when its value is a number equal to 1; missing, it is off.
    bool isOn(QLatin1String key) const;

    QString settingsFile_;
};

} // namespace quillon
