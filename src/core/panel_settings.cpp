/*
 * Answers questions about the panel's switches and durations from one section of the settings
 * file, keeping only the file's path between calls. Both switches go through isOn; both durations
 * go through seconds, where the caller's range supplies the fallback, the bounds and the meaning
 * of zero.
 */
#include "core/panel_settings.h"

#include "base/log_categories.h"
#include "base/panel_texts.h"
#include "bot/contract.h"
#include "core/settings.h"
#include "platform/ini_reader.h"

#include <algorithm>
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

std::chrono::seconds PanelSettings::healthCheckInterval(std::chrono::seconds shortest) const
{
    // Over an hour is no check at all; a check every second or two would be a request a second.
    return seconds(text::HealthCheckSecondsKey,
                   {std::chrono::seconds(30), shortest, std::chrono::hours(1), true});
}

std::chrono::seconds PanelSettings::restartAfterSilence(std::chrono::seconds shortest) const
{
    // A day at most: a larger figure is a slip of the keyboard, not a wish never to restart.
    return seconds(text::RestartAfterSecondsKey,
                   {std::chrono::seconds(120), shortest, std::chrono::hours(24), false});
}

std::chrono::seconds PanelSettings::seconds(QLatin1String key, const SecondsRange& range) const
{
    const QString written =
        readIniValue(settingsFile_, text::SettingsSection, key, QString()).trimmed();
    // A missing or blank value gives the fallback without a warning and without the clamp.
    if (written.isEmpty())
        return range.fallback;
    bool number = false;
    const qlonglong value = written.toLongLong(&number);
    // Zero must be caught before the clamp, which would raise it to a positive `shortest`. Where
    // zero does not turn anything off, it goes on to the clamp.
    if (number && value == 0 && range.zeroTurnsOff)
        return std::chrono::seconds(0);
    std::chrono::seconds used = range.fallback;
    if (number && value >= 0)
        used = std::clamp(std::chrono::seconds(value), range.shortest, range.longest);
    // Only a value the clamp left alone returns silently. For the health check, 7200 becomes 3600
    // and -5 leaves the fallback 30; both differ from what was written, so both are logged.
    if (number && used.count() == value)
        return used;
    qCWarning(lcSupervisor).noquote()
        << QStringLiteral("%1: %2=%3 is not a whole number of seconds from %4 to %5%6; %7 s is "
                          "used instead")
               .arg(QLatin1String(contract::SettingsFile), key, written)
               .arg(range.shortest.count())
               .arg(range.longest.count())
               .arg(range.zeroTurnsOff ? QStringLiteral(" (or 0: off)") : QString())
               .arg(used.count());
    return used;
}

bool PanelSettings::isOn(QLatin1String key) const
{
    return isNumericOne(readIniValue(settingsFile_, text::SettingsSection, key,
                                     QStringLiteral("0")));
}

} // namespace quillon
