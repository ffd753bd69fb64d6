#pragma once
// One running panel per user.

#include <QLockFile>
#include <QString>

namespace quillon {

// Holds the user's panel lock for as long as it lives. The lock lives in the user's runtime
// folder; one left by a panel that was killed is taken over at once.
class SingleInstance final
{
public:
    explicit SingleInstance(const QString& lockName = QStringLiteral("quillon-control.lock"));

    // True when this process now holds the lock; false when another panel of the user runs.
    bool tryAcquire();

private:
    QLockFile lock_;
};

} // namespace quillon
