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

bool PanelSettings::isOn(QLatin1String key) const
{
    return isNumericOne(readIniValue(settingsFile_, text::SettingsSection, key,
                                     QStringLiteral("0")));
}

} // namespace quillon
