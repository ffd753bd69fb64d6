#include "core/bot_file_poll.h"

#include "bot/bot_contract.h"

#include <QFile>

#include <utility>

namespace quillon {
namespace {

const char* fileName(BotMarker marker)
{
    switch (marker) {
    case BotMarker::PairingCode:
        return contract::QrMarker;
    case BotMarker::Ready:
        return contract::ReadyMarker;
    case BotMarker::Start:
        return contract::StartMarker;
    }
    return contract::StartMarker; // not reached: every marker is named above
}

} // namespace

BotFilePoll::BotFilePoll(QString appFolder) : appFolder_(std::move(appFolder)) {}

BotMarkers BotFilePoll::readMarkers()
{
    BotMarkers markers;
    markers.startMarkerName = listedName(path(BotMarker::Start));
    // A code that vanished or could not be read after the test is simply absent this round.
    if (isPresent(BotMarker::PairingCode))
        markers.pairingCode = readWholeFile(path(BotMarker::PairingCode));
    if (markers.pairingCode && *markers.pairingCode != lastCode_) {
        lastCode_ = *markers.pairingCode;
        markers.pairingCodeIsNew = true;
    }
    markers.ready = isPresent(BotMarker::Ready);
    return markers;
}

LastLine BotFilePoll::readMessageCount() const
{
    const QString counter = appPath(appFolder_, contract::CounterFile);
    // A counter that vanishes or cannot be read after the test counts as absent this round.
    return quillon::isPresent(counter) ? readLastLine(counter) : LastLine{};
}

bool BotFilePoll::isPresent(BotMarker marker) const
{
    return quillon::isPresent(path(marker));
}

QString BotFilePoll::path(BotMarker marker) const
{
    return appPath(appFolder_, fileName(marker));
}

std::optional<QString> BotFilePoll::remove(BotMarker marker) const
{
    if (!isPresent(marker))
        return std::nullopt;
    QFile file(path(marker));
    if (file.remove() || !file.exists())
        return std::nullopt; // deleted, or gone meanwhile: either way no marker misleads
    return file.errorString();
}

void BotFilePoll::clearRunMarkers() const
{
    // A code and a ready mark left by a bot that is gone would mislead the next poll.
    remove(BotMarker::PairingCode);
    remove(BotMarker::Ready);
}

void BotFilePoll::forgetPairingCode()
{
    lastCode_.clear();
}

} // namespace quillon
