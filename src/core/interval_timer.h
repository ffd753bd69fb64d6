#pragma once
// A timer driven by its interval alone: 0 means no ticks, anything else a tick every so many
// milliseconds. (A plain QTimer with interval 0 fires as fast as it can instead.)

#include <QObject>
#include <QTimer>

namespace quillon {

class IntervalTimer final : public QObject
{
    Q_OBJECT
public:
    explicit IntervalTimer(QObject* parent = nullptr);

    int interval() const;
    void setInterval(int milliseconds);

signals:
    void ticked();

private:
    QTimer timer_;
};

} // namespace quillon
