#include "core/panel_settings.h"

#include "base/panel_texts.h"
#include "core/settings.h"
#include "platform/ini_reader.h"

#include <utility>

namespace quillon {

PanelSettings::PanelSettings(QString settingsFile) : settingsFile_(std::move(settingsFile)) {}

bool PanelSettings::startsBotAtLaunch() const
{
    return isOn(text::AutostartKey);
}

bool PanelSettings::restartsBotAfterUnexpectedEnd() const
{
    return isOn(text::AutoRestartKey);
}

std::chrono::seconds PanelSettings::healthCheckInterval() const
{
    return seconds(text::HealthCheckSecondsKey, std::chrono::seconds(30));
}

std::chrono::seconds PanelSettings::restartAfterSilence() const
{
    return seconds(text::RestartAfterSecondsKey, std::chrono::seconds(120));
}

std::chrono::seconds PanelSettings::seconds(QLatin1String key, std::chrono::seconds fallback) const
{
    // A day at most: a larger figure is a slip of the keyboard, not a wish never to check.
    constexpr int Longest = 24 * 60 * 60;
    bool number = false;
    const int value =
        readIniValue(settingsFile_, text::SettingsSection, key, QString()).trimmed().toInt(&number);
    if (!number || value < 0 || value > Longest)
        return fallback;
    return std::chrono::seconds(value);
}

bool PanelSettings::isOn(QLatin1String key) const
{
    return isNumericOne(readIniValue(settingsFile_, text::SettingsSection, key,
                                     QStringLiteral("0")));
}

} // namespace quillon
