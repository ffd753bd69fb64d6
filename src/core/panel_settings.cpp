#include "core/panel_settings.h"

#include "core/settings.h"
#include "platform/ini_reader.h"

#include <utility>

namespace quillon {
namespace {

constexpr char Section[] = "quillon";
// "Autostrat" as the bot's users have always written it in their files.
constexpr char AutostartKey[] = "Autostrat";
constexpr char AutoRestartKey[] = "AutoRestart";

} // namespace

PanelSettings::PanelSettings(QString settingsFile) : settingsFile_(std::move(settingsFile)) {}

bool PanelSettings::startsBotAtLaunch() const
{
    return isOn(AutostartKey);
}

bool PanelSettings::restartsBotAfterUnexpectedEnd() const
{
    return isOn(AutoRestartKey);
}

bool PanelSettings::isOn(const char* key) const
{
    return isNumericOne(readIniValue(settingsFile_, QLatin1String(Section), QLatin1String(key),
                                     QStringLiteral("0")));
}

} // namespace quillon
