#pragma once
// The bot's files in the application folder as the supervisor sees them: what its markers say
// at one moment, the last line of its message counter, and the few deletions the supervisor
// makes. What the markers mean for the panel is the supervisor's to decide. Every read goes
// through bot/file_text.h, so a FIFO, a link to a device or an oversized file counts as absent
// and never holds the caller up.

#include "bot/file_text.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon {

// The marker files the bot writes and the panel deletes.
enum class BotMarker { PairingCode, Ready, Start };

// What the bot's markers say at one moment, read in this order: start, pairing code, ready.
struct BotMarkers
{
    // The start marker's name as the folder lists it ("start.txt"); empty when there is none.
    QString startMarkerName;
    // The pairing code's text, when its file is there and could be read whole (an empty file
    // gives an empty code).
    std::optional<QByteArray> pairingCode;
    // The code read differs from the last one read since forgetPairingCode (before any, the
    // last counts as empty): worth one log line.
    bool pairingCodeIsNew = false;
    bool ready = false;

    bool started() const { return !startMarkerName.isEmpty(); }
};

class BotFilePoll final
{
public:
    explicit BotFilePoll(QString appFolder);

    // Reads the markers now, and remembers the pairing code read for the next round's
    // pairingCodeIsNew.
    BotMarkers readMarkers();
    // The last line of the message counter. A counter that is absent, or is no regular file,
    // counts as Unreadable, as one that cannot be read does.
    LastLine readMessageCount() const;

    bool isPresent(BotMarker marker) const;
    QString path(BotMarker marker) const;

    // Deletes the marker when there is one. The reason it is still there when it could not be
    // deleted; nothing when it is gone or never was.
    std::optional<QString> remove(BotMarker marker) const;
    // Deletes what a run of the bot leaves that would mislead the next poll: the pairing code
    // and the ready marker. The start marker, the settings and the session stay.
    void clearRunMarkers() const;
    // A new run begins: its first pairing code counts as new, even one read before.
    void forgetPairingCode();

private:
    QString appFolder_;
    QByteArray lastCode_; // the pairing code last read in this run
};

} // namespace quillon
